/*
 * Builds the access request, decodes its JSON answer into one of two records and vets the
 * addresses found there. Both decoders share decodeTextFields, and neither judges an address. So
 * requireHttpsHistoryAddress or liveChatServer has to accept it before a token is sent there;
 * liveChatAddress then builds on the server that liveChatServer returned.
 */
#include "chat/chat_access.h"

#include <fmt/format.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"

namespace tarnwick {
namespace {

using TextFields = std::initializer_list<std::pair<std::string_view, std::string*>>;

// Every field is text; the service gives some as numbers ("participant_index"), whose literal
// text is taken.
Status decodeTextFields(std::string_view body, TextFields fields) {
  // The reader must be told beforehand which keys may hold a number whose literal text is wanted,
  // so the same keys are listed as paths.
  std::vector<JsonPath> numberPaths;
  for (const auto& [key, field] : fields) numberPaths.push_back({std::string(key)});
  // The fields are written straight through the caller's pointers, so the record that
  // decodeJsonRecord asks for stays empty. After a failure some fields may already be filled; the
  // decoders below then return the error and drop their record.
  struct NoRecord {};
  auto decoded = decodeJsonRecord<NoRecord>(
      body, "a record",
      [&](JsonRecordReader& reader, const nlohmann::json& root, NoRecord&) {
        for (const auto& [key, field] : fields) {
          if (!reader.textOrNumber(root, "", key, *field)) return false;
        }
        return true;
      },
      {.numberTexts = numberPaths});
  if (!decoded) return std::unexpected(decoded.error());
  return {};
}

// An address from the answer as an error shows it: cut short, as it may be any length.
std::string addressForMessage(std::string_view address) {
  constexpr std::size_t kShown = 100;
  if (address.size() <= kShown) return std::string(address);
  return std::string(address.substr(0, kShown)) + "...";
}

}  // namespace

HttpRequest chatAccessRequest(const ServiceEndpoints& endpoints, std::string_view chatToken) {
  JsonWriter body;
  body.beginObject();
  body.key("chat_token");
  body.string(chatToken);
  body.endObject();
  HttpRequest request{.method = "POST",
                      .url = endpoints.chatAccessAddress("/api/v2/accessChatPublic"),
                      .body = body.text(),
                      .timeout = kChatRequestLimit};
  request.setHeader("Content-Type", "application/json");
  return request;
}

Result<ChatHistoryAccess> decodeChatHistoryAccess(std::string_view body) {
  ChatHistoryAccess v;
  auto decoded = decodeTextFields(body, {{"replay_endpoint", &v.chatReplayEndpoint},
                                         {"replay_access_token", &v.chatReplayToken}});
  if (!decoded) return std::unexpected(decoded.error());
  return v;
}

Result<LiveChatVars> decodeLiveChatVars(std::string_view body) {
  LiveChatVars v;
  auto decoded = decodeTextFields(body, {{"endpoint", &v.endpoint},
                                         {"access_token", &v.accessToken},
                                         {"auth_token", &v.authToken},
                                         {"participant_index", &v.participantIndex},
                                         {"room_id", &v.roomID}});
  if (!decoded) return std::unexpected(decoded.error());
  return v;
}

// The scheme is compared first, and in lower case only, so that a plain http address gets its own
// message; parseUrl then judges the rest.
Status requireHttpsHistoryAddress(std::string_view address) {
  if (!address.starts_with("https://")) {
    return fail("the chat history address is not https: \"" + addressForMessage(address) + "\"");
  }
  if (auto parts = parseUrl(address); !parts) {
    return fail(
        Error::wrap("the chat history address \"" + addressForMessage(address) + "\" is refused: ",
                    parts.error()));
  }
  return {};
}

Result<UrlParts> liveChatServer(std::string_view endpoint) {
  // Errors quote the endpoint as the service gave it, not the form completed with a scheme below.
  const std::string shown = addressForMessage(endpoint);
  if (endpoint.empty()) return fail("the chat service named no live chat endpoint");
  std::string address(endpoint);
  if (endpoint.find("://") == std::string_view::npos) {
    address = "wss://" + address;
  } else if (!endpoint.starts_with("https://") && !endpoint.starts_with("wss://")) {
    return fail("the live chat endpoint is not https or wss: \"" + shown + "\"");
  }
  auto server = parseUrl(address);
  // liveChatAddress appends its route to the target, and after a "?" the route would land in the
  // query. Assigning the failure here lets the block below wrap it like a parse error: the
  // endpoint "is refused: it holds a query".
  if (server && server->target.find('?') != std::string::npos) {
    server = fail("it holds a query");
  }
  if (!server) {
    return fail(
        Error::wrap("the live chat endpoint \"" + shown + "\" is refused: ", server.error()));
  }
  // An https endpoint passes the checks as well, but the address is used for a WebSocket, so both
  // forms leave here with one scheme.
  server->scheme = "wss";
  return server;
}

UrlParts liveChatAddress(const UrlParts& server, std::string_view route) {
  UrlParts address = server;
  // Keeps the path from doubling its slash: "/" gives "/chatapi/v1/live" and "/a/" gives
  // "/a/chatapi/v1/live".
  if (address.target.ends_with('/')) address.target.pop_back();
  address.target += "/chatapi/v1/";
  address.target += route;
  return address;
}

}  // namespace tarnwick
