#include "chat/chat_export.h"

#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <unordered_set>

#include "base/console.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "chat/chat_file_line.h"
#include "chat/chat_message.h"
#include "chat/size_text.h"

namespace tarnwick {
namespace {

constexpr int kPageLimit = 100;

Result<chatData> decodeChatData(std::string_view body) {
  auto doc = parseJson(body);
  if (!doc) return std::unexpected(doc.error());
  chatData page;
  const nlohmann::json& root = doc->root;
  if (root.is_null()) return page;
  if (!root.is_object()) {
    return fail(fmt::format("json: cannot decode {} into a record", jsonTypeName(root)));
  }
  if (auto messages = root.find("messages"); messages != root.end() && !messages->is_null()) {
    if (!messages->is_array()) {
      return fail(fmt::format("json: cannot decode {} into field \"messages\" of type array",
                              jsonTypeName(*messages)));
    }
    // Each message goes on as JSON text; numbers keep their literal form through the writer.
    for (const nlohmann::json& message : *messages) page.messages.push_back(message.dump());
  }
  if (auto cursor = root.find("cursor"); cursor != root.end() && !cursor->is_null()) {
    if (!cursor->is_string()) {
      return fail(fmt::format("json: cannot decode {} into field \"cursor\" of type string",
                              jsonTypeName(*cursor)));
    }
    page.cursor = cursor->get<std::string>();
  }
  return page;
}

std::string pageBody(const chatVars& vars, const std::string& cursor) {
  JsonWriter body;
  body.beginObject();
  body.key("access_token");
  body.string(vars.chatReplayToken);
  if (!cursor.empty()) {
    body.key("cursor");
    body.string(cursor);
  }
  body.key("limit");
  body.integer(kPageLimit);
  body.endObject();
  return body.text();
}

}  // namespace

Result<chatVars> getChatTokens(HttpClient& client, const ServiceEndpoints& endpoints,
                               std::string_view chatToken) {
  auto answer = client.send(chatAccessRequest(endpoints, chatToken));
  if (!answer) return std::unexpected(answer.error());
  auto vars = decodeChatVars(answer->body);
  if (!vars) return std::unexpected(vars.error());
  if (auto secure = requireHttpsHistoryAddress(vars->chatReplayEndpoint); !secure) {
    return std::unexpected(secure.error());
  }
  vars->chatReplayEndpoint += "/chatapi/v1/history";
  return vars;
}

Result<std::optional<chatData>> getChatData(HttpClient& client, const chatVars& vars,
                                            const std::string& cursor) {
  HttpRequest request{.method = "POST",
                      .url = vars.chatReplayEndpoint,
                      .body = pageBody(vars, cursor),
                      .timeout = kChatRequestLimit};
  request.setHeader("Content-Type", "application/json");
  auto answer = client.send(request);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 503) return std::optional<chatData>();
  auto page = decodeChatData(answer->body);
  if (!page) return std::unexpected(page.error());
  return std::optional<chatData>(std::move(*page));
}

Status exportChat(HttpClient& client, const ServiceEndpoints& endpoints, std::string_view chatToken,
                  const ChatHistoryFileMaker& makeFile, const ChatExportLimits& limits) {
  console::line("[+] Exporting chat...");
  auto vars = getChatTokens(client, endpoints, chatToken);
  if (!vars) return fail(Error::wrap("failed to get chat tokens: ", vars.error()));

  auto made = makeFile();
  if (!made) return fail(Error::wrap("failed to create chat file: ", made.error()));
  std::FILE* const file = made->file.get();
  const std::string& path = made->path;
  const auto started = std::chrono::steady_clock::now();
  std::int64_t messageCount = 0;
  std::uint64_t fileBytes = 0;
  int pages = 0;
  // Cursors are kept as hashes: the service chooses their length.
  std::unordered_set<std::size_t> cursorsSeen;
  std::string cursor;
  std::string cutShort;  // why the export stopped before the history's end
  while (cutShort.empty()) {
    auto page = getChatData(client, *vars, cursor);
    if (!page) return fail(Error::wrap("failed to get chat data: ", page.error()));
    ++pages;
    if (!*page || (*page)->messages.empty()) break;
    for (const std::string& message : (*page)->messages) {
      const std::string line = parseChatMessage(message);
      if (line.empty()) continue;
      const std::string entry = chatFileLine("", line);
      if (fileBytes + entry.size() > limits.fileBytes) {
        cutShort = fmt::format("the chat file reached its cap of {}", sizeText(limits.fileBytes));
        break;
      }
      // Written at once, so that a later failure keeps every line before it.
      if (auto written = writeChatFileLine(file, entry, path); !written) {
        return fail(Error::wrap("failed to write chat file: ", written.error()));
      }
      fileBytes += entry.size();
      ++messageCount;
    }
    if (!cutShort.empty() || (*page)->cursor.empty()) break;
    cursor = std::move((*page)->cursor);
    if (!cursorsSeen.insert(std::hash<std::string>{}(cursor)).second) {
      cutShort = "the chat service handed out a cursor it had given before";
    } else if (pages >= limits.pages) {
      cutShort = fmt::format("stopped after {} pages, the limit", pages);
    } else if (std::chrono::steady_clock::now() - started >= limits.time) {
      cutShort = fmt::format("stopped after {:g} s, the limit",
                             std::chrono::duration<double>(limits.time).count());
    }
  }
  if (!cutShort.empty()) console::printf("[!] Chat history cut short: {}\n", cutShort);
  console::printf("[+] Chat exported to {} ({} messages)\n", path, messageCount);
  return {};
}

void exportChatWhenOffered(HttpClient& client, const ServiceEndpoints& endpoints,
                           std::string_view chatToken, const ChatHistoryFileMaker& makeFile) {
  if (chatToken.empty()) {
    console::line("[!] No chat token available, skipping chat export");
    return;
  }
  if (auto exported = exportChat(client, endpoints, chatToken, makeFile); !exported) {
    console::printf("[!] Chat export failed: {}\n", exported.error().message());
  }
}

}  // namespace tarnwick
