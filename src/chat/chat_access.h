// The chat access request: trades a Space's chat token for the addresses and tokens of its chat
// history and live chat.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "service/endpoints.h"
#include "service/http_client.h"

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
};

// POST https://<chatAccessHost>/api/v2/accessChatPublic with {"chat_token":...}, 10 s limit.
HttpRequest chatAccessRequest(const ServiceEndpoints& endpoints, std::string_view chatToken);

// Decode an access answer by key, whatever its HTTP status, each taking the fields its user
// needs; only its first JSON value counts. A text field given as a JSON number is taken as the
// number's text (the service sends "participant_index" that way); any other type than string or
// number fails the decoding.
Result<ChatHistoryAccess> decodeChatHistoryAccess(std::string_view body);
Result<LiveChatVars> decodeLiveChatVars(std::string_view body);

// Chat tokens travel over TLS only, whatever the access answer says. The history address must
// be https://...; the live endpoint is a bare host ("host[:port]") or an https:// or wss://
// address. An error names the address that is refused.
Status requireHttpsHistoryAddress(std::string_view address);
Status requireSecureLiveEndpoint(std::string_view endpoint);

}  // namespace tarnwick
