/*
 * Exports a Space's chat history to a text file, page by page. The chat token is first traded for
 * a history address and a replay token, which then go with each page request; the cursor in one
 * page's answer asks for the next. exportChat runs this loop and tells a history cut short, which
 * still succeeds, from a failure. exportChatWhenOffered wraps it for callers that want the outcome
 * only as console messages.
 */
#include "chat/chat_export.h"

#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <unordered_set>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"
#include "chat/chat_file_line.h"
#include "chat/chat_message.h"
#include "chat/size_text.h"

namespace tarnwick {
namespace {

constexpr int kPageLimit = 100;

// An answer counts only when both the messages and the cursor can be read; the cursor is not
// looked at once the messages fail.
Result<ChatHistoryPage> decodeChatData(std::string_view body) {
  return decodeJsonRecord<ChatHistoryPage>(
      body, "a record",
      [](JsonRecordReader& reader, const nlohmann::json& root, ChatHistoryPage& page) {
        // Each message goes on as JSON text; numbers keep their literal form through the writer.
        return reader.array(root, "", "messages",
                            [&](const nlohmann::json& message, const std::string&) {
                              page.messages.push_back(message.dump());
                              return true;
                            }) &&
               reader.text(root, "cursor", page.cursor);
      });
}

std::string pageBody(const ChatHistoryAccess& vars, const std::string& cursor) {
  JsonWriter body;
  body.beginObject();
  body.key("access_token");
  body.string(vars.chatReplayToken);
  // The first request has no cursor to send, so the key is left out rather than sent empty.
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

Result<ChatHistoryAccess> getChatHistoryAccess(HttpClient& client,
                                               const ServiceEndpoints& endpoints,
                                               std::string_view chatToken) {
  auto answer = client.send(chatAccessRequest(endpoints, chatToken));
  if (!answer) return std::unexpected(answer.error());
  auto vars = decodeChatAnswer(*answer, decodeChatHistoryAccess);
  if (!vars) return std::unexpected(vars.error());
  // The check comes before the address is used for anything: each page request posts the replay
  // token to it.
  if (auto secure = requireHttpsHistoryAddress(vars->chatReplayEndpoint); !secure) {
    return std::unexpected(secure.error());
  }
  vars->chatReplayEndpoint += "/chatapi/v1/history";
  return vars;
}

Result<std::optional<ChatHistoryPage>> getChatHistoryPage(HttpClient& client,
                                                          const ChatHistoryAccess& vars,
                                                          const std::string& cursor) {
  HttpRequest request{.method = "POST",
                      .url = vars.chatReplayEndpoint,
                      .body = pageBody(vars, cursor),
                      .timeout = kChatRequestLimit};
  request.setHeader("Content-Type", "application/json");
  auto answer = client.send(request);
  if (!answer) return std::unexpected(answer.error());
  // Tested before decoding, so the body of a 503 is never read as a page. The result is a success
  // holding no page, which exportChat takes as the end of the history.
  if (answer->status == 503) return std::optional<ChatHistoryPage>();
  auto page = decodeChatAnswer(*answer, decodeChatData);
  if (!page) return std::unexpected(page.error());
  return std::optional<ChatHistoryPage>(std::move(*page));
}

Status exportChat(HttpClient& client, const ServiceEndpoints& endpoints, std::string_view chatToken,
                  const ChatHistoryFileMaker& makeFile, Console& console,
                  const ChatExportLimits& limits, std::stop_token stop) {
  console.line("[+] Exporting chat...");
  auto vars = getChatHistoryAccess(client, endpoints, chatToken);
  if (!vars) return fail(Error::wrap("failed to get chat tokens: ", vars.error()));

  // The file is made only once access is granted, so a refused chat token leaves no empty file
  // behind.
  auto made = makeFile();
  if (!made) return fail(Error::wrap("failed to create chat file: ", made.error()));
  // `made` keeps owning the file and the path; both are only borrowed here and must not outlive
  // it.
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
    auto page = getChatHistoryPage(client, *vars, cursor);
    // A fetch that fails after a stop was requested counts as the stop, not as an error: the lines
    // written so far stay and the export ends in success.
    if (!page && stop.stop_requested()) {
      cutShort = "stopped";
      break;
    }
    if (!page) return fail(Error::wrap("failed to get chat data: ", page.error()));
    ++pages;
    // A page without messages ends the history even if it carries a cursor.
    if (!*page || (*page)->messages.empty()) break;
    for (const std::string& message : (*page)->messages) {
      const std::string line = parseChatMessage(message);
      // A message that parses to no line is skipped and not counted in the final total.
      if (line.empty()) continue;
      const std::string entry = chatFileLine("", line);
      // The cap is kept in whole lines: with a cap of 1000 and 990 bytes written, an entry of 10
      // still fits and one of 20 ends the export at 990.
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
    // The break at the cap leaves only the inner loop, so it is caught here. An empty cursor marks
    // the last page, and leaving before the limits are tested means a history of exactly
    // limits.pages pages is not reported as cut short.
    if (!cutShort.empty() || (*page)->cursor.empty()) break;
    cursor = std::move((*page)->cursor);
    // A repeated cursor would fetch the same pages round and round; insert() reports false in
    // `second` when the hash is already there.
    if (!cursorsSeen.insert(std::hash<std::string>{}(cursor)).second) {
      cutShort = "the chat service handed out a cursor it had given before";
    } else if (pages >= limits.pages) {
      cutShort = fmt::format("stopped after {} pages, the limit", pages);
    } else if (std::chrono::steady_clock::now() - started >= limits.time) {
      cutShort = fmt::format("stopped after {:g} s, the limit",
                             std::chrono::duration<double>(limits.time).count());
    }
  }
  if (!cutShort.empty()) console.printf("[!] Chat history cut short: {}\n", cutShort);
  console.printf("[+] Chat exported to {} ({} messages)\n", path, messageCount);
  return {};
}

// Returns nothing: a missing token, a stop or a failed export ends as a console line, so chat
// trouble does not reach the caller as an error.
void exportChatWhenOffered(HttpClient& client, const ServiceEndpoints& endpoints,
                           std::string_view chatToken, const ChatHistoryFileMaker& makeFile,
                           Console& console, std::stop_token stop) {
  if (stop.stop_requested()) return sayChatHistoryStopped(console);
  if (chatToken.empty()) {
    console.line("[!] No chat token available, skipping chat export");
    return;
  }
  // The empty braces take the default ChatExportLimits.
  auto exported = exportChat(client, endpoints, chatToken, makeFile, console, {}, stop);
  if (exported) return;
  // An error that comes back once a stop is requested, such as from the access request, is told as
  // the stop rather than as a failed export.
  if (stop.stop_requested()) return sayChatHistoryStopped(console);
  console.printf("[!] Chat export failed: {}\n", exported.error().message());
}

void sayChatHistoryStopped(Console& console) {
  console.line("[!] Chat history not exported: stopped");
}

}  // namespace tarnwick
