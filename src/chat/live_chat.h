// Capturing the live chat of a Space while it is recorded: the access request, the listener
// that writes every chat line with its time of day to the live chat file, and the background
// task around it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "chat/chat_access.h"
#include "chat/chat_socket.h"
#include "service/http_client.h"

namespace tarnwick {

// Given once, by the task on its way out; never taken back.
class StopSignal {
 public:
  void give();
  bool given() const;
  // For callers that must know the task is over (tests): true once given within `limit`.
  bool waitFor(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool given_ = false;
};

struct LiveChatLimits {
  std::chrono::milliseconds handshake{10'000};
  std::chrono::milliseconds quiet{30'000};  // a read that gets no data message for this long
  std::string caBundle;                     // PEM file of trusted CAs; "" for the system's
  // A chat line needs a few hundred bytes; 64 KB leaves room for any real message.
  MessageLimits messages;
  // About half a million entries, more than any Space's chat; past it the capture stops.
  std::uint64_t fileBytes = 64 * 1024 * 1024;
};

// How a live chat that got to reading ended.
struct LiveChatEnd {
  bool normal = false;       // closed with 1000, or stopped through `done`: nothing to report
  std::int64_t entries = 0;  // entries written to the live chat file
  std::int64_t dropped = 0;  // messages dropped for their size
};

// The limits of a listener started now: 10 s handshake, the read limit and CAs of the settings.
LiveChatLimits liveChatLimitsFromSettings();

// The access request for the live chat; the HTTP client's or the decoder's error unchanged, or
// an error when the endpoint names another scheme than https or wss.
Result<LiveChatVars> getLiveChatTokens(HttpClient& client, std::string_view chatToken);

// "wss://<endpoint>/chatapi/v1/<route>"; an endpoint that already carries an https:// or
// wss:// scheme has it replaced.
std::string liveChatAddress(std::string_view endpoint, std::string_view route);

// "websocket: close <code>[ (<name>)][: <reason>]", the text a close frame is reported with.
std::string closeErrorText(int code, std::string_view reason);

// Connects, authenticates, opens `chatFile` for appending and writes one "[HH:mm:ss] <line>"
// entry per chat line until the connection closes or breaks, `limits.quiet` passes without a
// data message, the file cannot take more, or `done` is given. An error only when it never got
// to reading. Every end but a normal close (1000) and `done` is reported on one "[!] " line,
// and messages dropped for their size on one more.
Result<LiveChatEnd> listenLiveChat(const LiveChatVars& vars, const std::string& chatFile,
                                   const StopSignal& done, const LiveChatLimits& limits);

// Starts the live chat task at most once per recording, on the first offer that gets access.
// The task is never awaited and never keeps the process from ending.
class LiveChatStarter {
 public:
  // With a non-empty `chatToken` and no task started yet: asks for access (reporting a failure,
  // so that a later offer tries again) and on success starts the task writing to the live chat
  // `chatFile`.
  void startWhenOffered(HttpClient& client, std::string_view chatToken,
                        const std::string& chatFile);

  bool started() const { return done_ != nullptr; }
  // The task's stop signal, or null before it started.
  std::shared_ptr<const StopSignal> done() const { return done_; }

 private:
  std::shared_ptr<StopSignal> done_;
};

}  // namespace tarnwick
