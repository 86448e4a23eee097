// The chat access request: trades a Space's chat token for the addresses and tokens of its chat
// history and live chat.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_record.h"
#include "service/endpoints.h"
#include "service/http_client.h"
#include "service/url.h"

namespace tarnwick {

// Time limit of every request to the chat service.
inline constexpr std::chrono::seconds kChatRequestLimit{10};

// What the history export needs of an access answer. chatReplayEndpoint holds the history
// address (the answer's "replay_endpoint" with "/chatapi/v1/history" appended) once
// getChatHistoryAccess returns it.
struct ChatHistoryAccess {
  std::string chatReplayEndpoint;
  std::string chatReplayToken;
};

// What the live chat listener needs.
struct LiveChatVars {
  std::string endpoint;
  std::string accessToken;
  std::string authToken;
  std::string participantIndex;
  std::string roomID;
  // The endpoint taken apart (see liveChatServer); filled by the access request.
  UrlParts server;
};

// POST https://<chatAccessHost>/api/v2/accessChatPublic with {"chat_token":...}, 10 s limit. Its
// body carries the token, so it follows no redirect to another origin.
HttpRequest chatAccessRequest(const ServiceEndpoints& endpoints, std::string_view chatToken);

// `decode` applied to an answer of the chat service; an answer that is no JSON at all is said
// as what it is, with its status ("the chat service answered with an HTML page, not JSON (HTTP
// 502)").
template <typename Record>
Result<Record> decodeChatAnswer(const HttpResponse& answer,
                                Result<Record> (*decode)(std::string_view body)) {
  Result<Record> record = decode(answer.body);
  if (!record) {
    if (auto notJson = notJsonAnswer("the chat service", answer.status, answer.body)) {
      return std::unexpected(std::move(*notJson));
    }
  }
  return record;
}

// Decode an access answer by key, whatever its HTTP status, each taking the fields its user
// needs; only its first JSON value counts. A text field given as a JSON number is taken as the
// number's text (the service sends "participant_index" that way); any other type than string or
// number fails the decoding.
Result<ChatHistoryAccess> decodeChatHistoryAccess(std::string_view body);
Result<LiveChatVars> decodeLiveChatVars(std::string_view body);

// Chat tokens travel over TLS only, and only to an address that is one, whatever the access
// answer says. The history address must be https://...; the live endpoint is a bare host
// ("host[:port]") or an https:// or wss:// address, which the live chat's server is taken from
// once, here. Control characters, spaces and whatever else a request could carry further are
// refused (see parseUrl), before any connection. An error names the address that is refused and
// why.
Status requireHttpsHistoryAddress(std::string_view address);
Result<UrlParts> liveChatServer(std::string_view endpoint);

// The WebSocket address of one route ("live", "chatnow") on the live chat's server:
// wss://<host>[:<port>]<its path>/chatapi/v1/<route>.
UrlParts liveChatAddress(const UrlParts& server, std::string_view route);

}  // namespace tarnwick
