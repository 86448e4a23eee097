// The live chat of a recording, captured on a thread of its own from the first chat token the
// live phase offers until the chat ends or the recording is done. Nothing it does can hold up
// the recording: a poll only hands over the token; the access request with its back-off, the
// connection and the file all live on the chat's thread, which catches every failure and
// reports it on one line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/owned_thread.h"
#include "chat/live_chat.h"
#include "service/endpoints.h"
#include "service/http_client.h"

namespace tarnwick {

struct LiveChatSetup {
  Console& console;  // where the chat's lines about itself go
  HttpClientFactory makeClient;
  ServiceEndpoints endpoints;
  std::string chatFile;  // the live chat file, appended to
  LiveChatLimits limits;
  // After a failed access request, the first wait before the next one (the recording's poll
  // interval, so that a short Space still gets its chat); each later wait is twice the one
  // before, up to kMaxAccessBackOff.
  std::chrono::milliseconds accessBackOff{5'000};
};

inline constexpr std::chrono::minutes kMaxAccessBackOff{2};

class LiveChatTask {
 public:
  // Starts the chat's thread, which waits for the first offer. A stop requested through
  // `recordingStop` stops the chat too; so does the end of this object, which waits for the
  // thread (it lets go at once).
  LiveChatTask(LiveChatSetup setup, std::stop_token recordingStop);
  LiveChatTask(const LiveChatTask&) = delete;
  LiveChatTask& operator=(const LiveChatTask&) = delete;

  // A poll's chat token, the newest taking the place of the older; never waits.
  void offer(std::string_view chatToken);

 private:
  void run(std::stop_token stop);
  void capture(std::stop_token stop);
  // The newest token offered, after waiting for one; nothing when stopped first.
  std::optional<std::string> waitForToken(std::stop_token stop);

  const LiveChatSetup setup_;
  std::mutex mu_;
  std::condition_variable_any offered_;
  std::string chatToken_;  // guarded by mu_
  OwnedThread thread_;     // last: stopped and joined before the rest goes
};

}  // namespace tarnwick
