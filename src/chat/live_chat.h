// Capturing the live chat of a Space while it is recorded: the access request, and the listener
// that writes every chat line with its time of day to the live chat file.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "chat/chat_access.h"
#include "service/endpoints.h"
#include "service/http_client.h"

namespace tarnwick {

struct LiveChatLimits {
  std::chrono::milliseconds handshake{10'000};
  std::chrono::milliseconds quiet{30'000};  // a read that gets no data message for this long
  std::string caBundle;                     // PEM file of trusted CAs; "" for the system's
};

// The access request for the live chat; the HTTP client's or the decoder's error unchanged.
Result<LiveChatVars> getLiveChatTokens(HttpClient& client, const ServiceEndpoints& endpoints,
                                       std::string_view chatToken);

// "wss://<endpoint>/chatapi/v1/<route>"; an endpoint that already carries an https:// or
// wss:// scheme has it replaced.
std::string liveChatAddress(std::string_view endpoint, std::string_view route);

// "websocket: close <code>[ (<name>)][: <reason>]", the text a close frame is reported with.
std::string closeErrorText(int code, std::string_view reason);

// Connects, authenticates, opens `chatFile` for appending and writes one "[HH:mm:ss] <line>"
// entry per chat line until the connection closes or breaks, `limits.quiet` passes without a
// data message, or a stop is requested through `stop` (which also cuts a wait short). An error
// only when it never got to reading.
Status listenLiveChat(const LiveChatVars& vars, const std::string& chatFile, std::stop_token stop,
                      const LiveChatLimits& limits);

}  // namespace tarnwick
