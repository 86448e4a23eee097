// Capturing the live chat of a Space while it is recorded: the access request, and the listener
// that writes every chat line with its time of day to the live chat file.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "base/console.h"
#include "base/error.h"
#include "chat/chat_access.h"
#include "chat/chat_socket.h"
#include "chat/live_chat_file.h"
#include "service/endpoints.h"
#include "service/http_client.h"

namespace tarnwick {

struct LiveChatLimits {
  std::chrono::milliseconds handshake{10'000};
  std::chrono::milliseconds quiet{30'000};  // nothing of a data message arrives for this long
  std::string caBundle;                     // PEM file of trusted CAs; "" for the system's
  // A chat line needs a few hundred bytes; 64 KB leaves room for any real message.
  MessageLimits messages;
  // About half a million entries, more than any Space's chat; past it the capture stops.
  std::uint64_t fileBytes = 64 * 1024 * 1024;
  // The free space of the live chat file's disk; below chatDiskReserve the capture stops.
  DiskSpaceProbe diskSpace = diskSpaceOf;
};

// How a live chat that got to reading ended.
struct LiveChatEnd {
  bool normal = false;       // closed with 1000 or 1001, or stopped: nothing to report
  std::int64_t entries = 0;  // entries written to the live chat file
  std::int64_t dropped = 0;  // messages dropped for their size
};

// The access request for the live chat, with the server taken from its endpoint; the HTTP
// client's or the decoder's error, or why the endpoint is refused (see liveChatServer).
Result<LiveChatVars> getLiveChatTokens(HttpClient& client, const ServiceEndpoints& endpoints,
                                       std::string_view chatToken);

// "websocket: close <code>[ (<name>)][: <reason>]", the text a close frame is reported with.
std::string closeErrorText(int code, std::string_view reason);

// Connects, authenticates, opens `chatFile` for appending and writes one "[HH:mm:ss] <line>"
// entry per chat line until the connection closes or breaks, `limits.quiet` passes without a
// data message, the file cannot take more, or a stop is requested through `stop` (which also
// cuts a wait short). An error only when it never got to reading. Every end but a normal close
// (1000 or 1001) and a stop is reported on one "[!] " line of `console` with its first cause,
// and messages dropped for their size on one more, both as the chat ends.
Result<LiveChatEnd> listenLiveChat(const LiveChatVars& vars, const std::string& chatFile,
                                   std::stop_token stop, const LiveChatLimits& limits,
                                   Console& console);

}  // namespace tarnwick
