#include "chat/chat_message.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "base/json_reader.h"

namespace tarnwick {
namespace {

using Json = nlohmann::json;

// `text` decoded as a JSON object; a JSON null counts as an empty object. The reader limits
// nesting, so a message of deeply nested brackets costs no more than its own bytes.
std::optional<Json> decodeObject(std::string_view text) {
  auto doc = parseWholeJson(text);
  if (!doc) return std::nullopt;
  Json& value = doc->root;
  if (value.is_null()) return Json::object();
  if (!value.is_object()) return std::nullopt;
  return std::move(value);
}

// obj[key] when it has the wanted type, else nullptr: a value of another type counts as absent.
const Json* memberIf(const Json& obj, std::string_view key, bool (Json::*hasType)() const) {
  auto it = obj.find(key);
  return it != obj.end() && ((*it).*hasType)() ? &*it : nullptr;
}

const std::string* textMember(const Json& obj, std::string_view key) {
  const Json* v = memberIf(obj, key, &Json::is_string);
  return v != nullptr ? &v->get_ref<const std::string&>() : nullptr;
}

// Numbers compare by value, so 1, 1.0 and 1e0 are alike.
std::optional<double> numberMember(const Json& obj, std::string_view key) {
  const Json* v = memberIf(obj, key, &Json::is_number);
  if (v == nullptr) return std::nullopt;
  return v->get<double>();
}

std::string senderName(const Json& payload) {
  const Json* sender = memberIf(payload, "sender", &Json::is_object);
  if (sender == nullptr) return {};
  if (const std::string* displayName = textMember(*sender, "display_name")) return *displayName;
  if (const std::string* username = textMember(*sender, "username")) return "@" + *username;
  return {};
}

// A chat body's type: "Chat" and "Heart" as text, or the service's numbers for them (1, 2).
bool isChatOrHeart(const Json& body) {
  if (const std::string* type = textMember(body, "type")) {
    return *type == "Chat" || *type == "Heart";
  }
  const std::optional<double> number = numberMember(body, "type");
  return number == 1.0 || number == 2.0;
}

std::string chatLine(const Json& payload, const std::string& sender) {
  const std::string* bodyText = textMember(payload, "body");
  if (bodyText == nullptr) return {};
  const std::optional<Json> body = decodeObject(*bodyText);
  if (!body || !isChatOrHeart(*body)) return {};
  const std::string* text = textMember(*body, "body");
  if (text == nullptr || text->empty()) return {};
  return fmt::format("{}: {}", sender, *text);
}

std::string presenceLine(const Json& payload, const std::string& sender) {
  const std::optional<double> kind = numberMember(payload, "kind");
  if (kind == 1.0) return fmt::format("* {} joined", sender);
  if (kind == 2.0) return fmt::format("* {} left", sender);
  return {};
}

}  // namespace

std::string parseChatMessage(std::string_view rawMsg) {
  const std::optional<Json> outer = decodeObject(rawMsg);
  if (!outer) return {};
  const std::string* payloadText = textMember(*outer, "payload");
  if (payloadText == nullptr) return {};
  const std::optional<Json> payload = decodeObject(*payloadText);
  if (!payload) return {};
  const std::string sender = senderName(*payload);
  const std::optional<double> kind = numberMember(*outer, "kind");
  if (kind == 1.0) return chatLine(*payload, sender);
  if (kind == 2.0) return presenceLine(*payload, sender);
  return {};
}

}  // namespace tarnwick
