/*
 * Serves scripted chat traffic per Space: an access answer hands out credentials, a replay token
 * and a socket endpoint, then the client pages through history over HTTPS or reads live events
 * from the socket. Tokens tie these steps together, since each one is a fixed prefix plus the
 * Space id and is resolved by stripping that prefix. A Space must be added before its tokens work.
 * Requests and socket callbacks share the script table under one mutex, and the same event builder
 * feeds both history pages and live frames.
 */
#include "fake_service/chat_service.h"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "fake_service/redirect_answer.h"

namespace fake {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr std::string_view kChatTokenPrefix = "fake-chat-token-";
constexpr std::string_view kReplayTokenPrefix = "replay-";
constexpr int kParticipantIndex = 7;

// These helpers are used both for the access answer and for the frames planFor() expects, so a
// change here keeps the two in step.
std::string accessToken(const std::string& id) { return "chat-access-" + id; }
std::string authToken(const std::string& id) { return "chat-auth-" + id; }
std::string roomId(const std::string& id) { return "room-" + id; }

HttpAnswer json(int status, const Json& body) { return {status, kJson, body.dump()}; }

// One chat event in the layout the service uses: layers of JSON text inside JSON.
Json eventJson(const ChatEvent& event, bool numericTypes) {
  const Json sender = {{"display_name", event.name}, {"username", event.name}};
  if (event.kind == "chat" || event.kind == "heart") {
    const bool chat = event.kind == "chat";
    // The type is written as 1 or "Chat", and 2 or "Heart", depending on the script.
    const Json type = numericTypes ? Json(chat ? 1 : 2) : Json(chat ? "Chat" : "Heart");
    const Json body = {{"type", type}, {"body", event.text}};
    // The body is dumped into a string, and the payload holding it is dumped again, so a reader
    // has to parse three times to reach the text.
    return {{"kind", 1}, {"payload", Json{{"sender", sender}, {"body", body.dump()}}.dump()}};
  }
  if (event.kind == "join" || event.kind == "leave") {
    const int presence = event.kind == "join" ? 1 : 2;
    return {{"kind", 2}, {"payload", Json{{"sender", sender}, {"kind", presence}}.dump()}};
  }
  // Any other kind carries its text as the message itself. Parsing without exceptions lets text
  // that is not JSON through as a plain JSON string.
  Json raw = Json::parse(event.text, nullptr, false);
  return raw.is_discarded() ? Json(event.text) : raw;
}

// A live event as the frame that carries it, misbehaving the scripted way.
LiveFrame eventFrame(const ChatEvent& event, bool numericTypes) {
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(event.bytes, 0));
  // Built for every kind, and dump() throws on invalid UTF-8, so the name and text must be valid
  // UTF-8 even for kinds that ignore this value.
  const std::string chat = eventJson({"chat", event.name, event.text}, numericTypes).dump();
  if (event.kind == "raw") return {.payload = event.text};
  if (event.kind == "nested") return {.payload = std::string(size, '[')};
  if (event.kind == "oversized") {
    // Taking the smaller size first keeps the unsigned subtraction from wrapping. With bytes 1000
    // and a 150-byte chat, 850 letters are added; each is one byte in JSON, so the frame is
    // exactly 1000 bytes. A chat already that long gets no padding.
    const std::string padding(size - std::min(size, chat.size()), 'x');
    return {.payload = eventJson({"chat", event.name, event.text + padding}, numericTypes).dump()};
  }
  // Written by hand because dump() would throw on it: C3 opens a two-byte sequence, but 28 is not
  // a continuation byte.
  if (event.kind == "invalidUtf8") {
    return {.payload = "{\"kind\":1,\"payload\":\"\xC3\x28\"}", .byHand = true};
  }
  if (event.kind == "rsv1") return {.payload = chat, .byHand = true, .rsv1 = true};
  // The two bytes are a big-endian close code, 0x03E7 or 999, just below the 1000 where WebSocket
  // close codes start. Opcode 8 marks a close frame.
  if (event.kind == "badClose") return {.payload = "\x03\xE7", .byHand = true, .opcode = 8};
  if (event.kind == "garbage") return {.payload = event.text, .byHand = true, .raw = true};
  if (event.kind == "masked") return {.payload = chat, .byHand = true, .masked = true};
  return {.payload = eventJson(event, numericTypes).dump()};
}

std::string cursorOf(std::size_t page) { return fmt::format("page-{}", page); }

// A page of a history without end: the first scripted page (or one chat) and a cursor that
// leads on forever.
HttpAnswer endlessPage(const ChatScript& script, const Json& request) {
  Json messages = Json::array();
  if (script.history.empty()) {
    messages.push_back(eventJson({"chat", "Echo", "again"}, script.numericTypes));
  } else {
    for (const ChatEvent& event : script.history.front()) {
      messages.push_back(eventJson(event, script.numericTypes));
    }
  }
  std::string cursor = "endless";
  if (script.historyEndless == "newCursor") {
    // "endless-<n>" leads to "endless-<n + 1>".
    const Json& sent = request.contains("cursor") ? request["cursor"] : Json();
    const std::string previous = sent.is_string() ? sent.get<std::string>() : "endless-0";
    std::uint64_t n = 0;
    // Skips the 8 characters of "endless-", clamped so that a shorter cursor gives an empty range.
    // If no number can be read, n stays 0. "endless-4" yields 5, and a first request without a
    // cursor yields 1.
    std::from_chars(previous.data() + std::min<std::size_t>(8, previous.size()),
                    previous.data() + previous.size(), n);
    cursor = fmt::format("endless-{}", n + 1);
  }
  return json(200, {{"messages", messages}, {"cursor", cursor}});
}

}  // namespace

std::string chatTokenOf(const std::string& spaceId) {
  return std::string(kChatTokenPrefix) + spaceId;
}

ChatService::ChatService(std::string host, const TlsIdentity& identity)
    : host_(std::move(host)), sockets_(identity, log_) {}

void ChatService::addSpace(const std::string& spaceId, const ChatScript& script) {
  // Listening comes first because the port is stored with the script, and it runs outside the lock
  // because planFor() takes the same mutex. A connection arriving before the entry is stored gets
  // a default plan.
  const unsigned short port = sockets_.listen(
      spaceId, [this, spaceId](const std::string& target) { return planFor(spaceId, target); });
  std::lock_guard lock(mutex_);
  spaces_[spaceId] = SpaceChat{script, port};
}

std::optional<HttpAnswer> ChatService::answer(const LoggedRequest& request) {
  if (request.method != "POST") return std::nullopt;
  if (request.target == "/api/v2/accessChatPublic") return access(request);
  if (request.target == "/chatapi/v1/history") return history(request);
  return std::nullopt;
}

// The result points into spaces_, so the caller must hold mutex_ for as long as it uses it. The id
// is written as soon as the prefix matches, even if the Space is unknown.
const ChatService::SpaceChat* ChatService::spaceOfToken(const std::string& token,
                                                        std::string_view prefix,
                                                        std::string* spaceId) const {
  if (!token.starts_with(prefix)) return nullptr;
  *spaceId = token.substr(prefix.size());
  auto found = spaces_.find(*spaceId);
  return found == spaces_.end() ? nullptr : &found->second;
}

HttpAnswer ChatService::access(const LoggedRequest& request) {
  const Json body = Json::parse(request.body, nullptr, false);
  const bool jsonRequest = request.header("Content-Type") == "application/json";
  if (!jsonRequest || !body.is_object() || !body.contains("chat_token") ||
      !body["chat_token"].is_string()) {
    return json(400, {{"error", "chat_token required"}});
  }
  std::lock_guard lock(mutex_);
  std::string id;
  const SpaceChat* chat =
      spaceOfToken(body["chat_token"].get<std::string>(), kChatTokenPrefix, &id);
  if (chat == nullptr) return json(403, {{"error", "unknown chat token"}});
  // The lookup above proved the id exists, so this inserts nothing; it gives the mutable entry
  // needed for counting requests.
  SpaceChat& scripted = spaces_[id];
  const ChatScript& script = scripted.script;
  // Checked before the counter, so redirected requests do not use up the scripted failures.
  if (script.accessRedirect != 0) {
    if (auto away = redirectToAnotherHost(request, script.accessRedirect)) return *away;
  }
  // The count is compared before it is raised: with accessFailsFirst 2, the first two requests see
  // 0 and 1 and are reset, and the third sees 2 and goes on.
  if (scripted.accessRequests++ < script.accessFailsFirst) return {.reset = true};
  if (script.access == "down") return {.reset = true};
  if (script.access == "silent") {
    return {.status = 504,
            .contentType = "text/plain",
            .body = "Gateway Timeout\n",
            .stallSeconds = kSilentAccessSeconds};
  }
  if (script.access == "html") {
    return {502, "text/html; charset=utf-8",
            "<!DOCTYPE html>\n<html><body><h1>502 Bad Gateway</h1></body></html>\n"};
  }
  if (script.access == "wrongShape") {
    return json(200, {{"endpoint", {{"host", "localhost"}}}, {"room_id", Json::array()}});
  }
  const std::string endpoint = !script.endpoint.empty()
                                   ? script.endpoint
                                   : fmt::format("{}localhost:{}{}", script.endpointScheme,
                                                 chat->port, script.endpointSuffix);
  Json answer = {{"access_token", accessToken(id)},
                 {"auth_token", authToken(id)},
                 {"endpoint", endpoint},
                 {"room_id", roomId(id)},
                 {"replay_endpoint", script.replayScheme + host_},
                 {"replay_access_token", std::string(kReplayTokenPrefix) + id},
                 {"should_log", false}};
  answer["participant_index"] =
      script.numbersInAccess ? Json(kParticipantIndex) : Json(std::to_string(kParticipantIndex));
  return json(200, answer);
}

HttpAnswer ChatService::history(const LoggedRequest& request) {
  const Json body = Json::parse(request.body, nullptr, false);
  // A missing limit reads as null, which differs from 100 and is refused like a wrong one.
  if (!body.is_object() || !body.contains("access_token") || !body["access_token"].is_string() ||
      body.value("limit", Json()) != Json(100)) {
    return json(400, {{"error", "access_token and limit 100 required"}});
  }
  std::lock_guard lock(mutex_);
  std::string id;
  const SpaceChat* chat =
      spaceOfToken(body["access_token"].get<std::string>(), kReplayTokenPrefix, &id);
  if (chat == nullptr) return json(403, {{"error", "bad access token"}});
  const ChatScript& script = chat->script;
  if (script.historyRedirect != 0) {
    if (auto away = redirectToAnotherHost(request, script.historyRedirect)) return *away;
  }
  // Answered before the cursor check, so an endless history accepts any cursor.
  if (!script.historyEndless.empty()) return endlessPage(script, body);

  std::size_t page = 0;
  if (body.contains("cursor")) {
    const Json& cursor = body["cursor"];
    // The scripted 503 counts as one extra page, so its cursor is recognised too.
    const std::size_t pages = script.history.size() + (script.historyEnds503 ? 1 : 0);
    while (page < pages && Json(cursorOf(page)) != cursor) ++page;
    // "page-0" is refused because the first page is reached by sending no cursor.
    if (page == pages || page == 0) return json(400, {{"error", "bad cursor"}});
  }
  if (page == script.history.size()) {
    return {503, "text/plain; charset=utf-8", "Service Unavailable\n"};
  }
  Json messages = Json::array();
  for (const ChatEvent& event : script.history[page]) {
    messages.push_back(eventJson(event, script.numericTypes));
  }
  // With two pages, the first leads to "page-1"; the second leads to "page-2" only when the
  // scripted 503 follows.
  const bool more = page + 1 < script.history.size() || script.historyEnds503;
  return json(200, {{"messages", messages}, {"cursor", more ? cursorOf(page + 1) : ""}});
}

// Takes the mutex itself, so it must not be called with the lock held. The plan is returned by
// value and stays usable after the lock is released.
LiveChatPlan ChatService::planFor(const std::string& spaceId, const std::string& target) const {
  std::lock_guard lock(mutex_);
  auto found = spaces_.find(spaceId);
  if (found == spaces_.end()) return {};
  const ChatScript& script = found->second.script;
  LiveChatPlan plan;
  if (target == "/chatapi/v1/live" && !script.chatnowOnly) {
    plan.accept = true;
    const Json payload = {{"access_token", accessToken(spaceId)},
                          {"auth_token", authToken(spaceId)},
                          {"participant_index", std::to_string(kParticipantIndex)},
                          {"room_id", roomId(spaceId)}};  // sorted, as the client writes them
    // Here the payload is a nested object in a single newline-ended frame, while chatnow below
    // expects two frames whose payloads are JSON text.
    plan.expectedFrames = {Json{{"kind", 3}, {"payload", payload}}.dump() + "\n"};
  } else if (target == "/chatapi/v1/chatnow") {
    plan.accept = true;
    const Json token = {{"access_token", accessToken(spaceId)}};
    const Json room = {{"room", roomId(spaceId)}};
    const Json join = {{"kind", 1}, {"body", room.dump()}};
    plan.expectedFrames = {Json{{"kind", 3}, {"payload", token.dump()}}.dump(),
                           Json{{"kind", 2}, {"payload", join.dump()}}.dump()};
  }
  for (const ChatEvent& event : script.live) {
    plan.events.push_back(eventFrame(event, script.numericTypes));
  }
  plan.eventInterval = script.liveEventInterval;
  plan.floodSeconds = script.liveFloodSeconds;
  plan.floodMessage = eventJson({"chat", "Flood", script.floodText}, script.numericTypes).dump();
  plan.end = script.liveEnd;
  plan.closeCode = script.closeCode;
  plan.closeReason = script.closeReason;
  return plan;
}

}  // namespace fake
