#include "chat/chat_access.h"

#include <fmt/format.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace tarnwick {
namespace {

using TextFields = std::initializer_list<std::pair<std::string_view, std::string*>>;

Status decodeTextFields(std::string_view body, TextFields fields) {
  std::vector<JsonPath> numberPaths;  // a text field given as a number is read as its digits
  for (const auto& [key, field] : fields) numberPaths.push_back({std::string(key)});
  auto doc = parseJson(body, numberPaths);
  if (!doc) return std::unexpected(doc.error());
  if (doc->root.is_null()) return {};
  if (!doc->root.is_object()) {
    return fail(fmt::format("json: cannot decode {} into a record", jsonTypeName(doc->root)));
  }
  for (const auto& [key, field] : fields) {
    auto it = doc->root.find(key);
    if (it == doc->root.end() || it->is_null()) continue;
    if (it->is_string()) {
      *field = it->get<std::string>();
    } else if (it->is_number()) {
      *field = doc->numberAt("/" + std::string(key));
    } else {
      return fail(fmt::format("json: cannot decode {} into field \"{}\" of type string",
                              jsonTypeName(*it), key));
    }
  }
  return {};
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

Result<chatVars> decodeChatVars(std::string_view body) {
  chatVars v;
  auto decoded = decodeTextFields(body, {{"replay_endpoint", &v.chatReplayEndpoint},
                                         {"replay_access_token", &v.chatReplayToken},
                                         {"auth_token", &v.authToken},
                                         {"access_token", &v.accessToken},
                                         {"endpoint", &v.endpoint},
                                         {"participant_index", &v.participantIndex},
                                         {"room_id", &v.roomID}});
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

}  // namespace tarnwick
