#include "chat/live_chat_task.h"

#include <algorithm>
#include <exception>

namespace tarnwick {

LiveChatTask::LiveChatTask(LiveChatSetup setup, std::stop_token recordingStop)
    : setup_(std::move(setup)),
      thread_(std::move(recordingStop), [this](std::stop_token stop) { run(stop); }) {}

void LiveChatTask::offer(std::string_view chatToken) {
  if (chatToken.empty()) return;
  {
    std::lock_guard guard(mu_);
    chatToken_ = chatToken;
  }
  offered_.notify_all();
}

std::optional<std::string> LiveChatTask::waitForToken(std::stop_token stop) {
  std::unique_lock lock(mu_);
  if (!offered_.wait(lock, stop, [this] { return !chatToken_.empty(); })) return std::nullopt;
  return chatToken_;
}

void LiveChatTask::run(std::stop_token stop) {
  // The chat is an extra: whatever goes wrong in it ends it with one line and nothing more.
  try {
    capture(stop);
  } catch (const std::exception& e) {
    setup_.console.printf("[!] Live chat error: {}\n", e.what());
  } catch (...) {
    setup_.console.line("[!] Live chat error: unknown failure");
  }
}

void LiveChatTask::capture(std::stop_token stop) {
  auto client = setup_.makeClient(stop);
  std::chrono::milliseconds backOff = setup_.accessBackOff;
  bool failureReported = false;
  while (true) {
    const std::optional<std::string> chatToken = waitForToken(stop);
    if (!chatToken) return;
    auto vars = getLiveChatTokens(*client, setup_.endpoints, *chatToken);
    if (stop.stop_requested()) return;
    if (vars) {
      setup_.console.line("[+] Live chat capture started");
      auto listened = listenLiveChat(*vars, setup_.chatFile, stop, setup_.limits, setup_.console);
      // A connection cut short by the recording's stop is no error of the chat.
      if (!listened && !stop.stop_requested()) {
        setup_.console.printf("[!] Live chat error: {}\n", listened.error().message());
      }
      return;
    }
    // Said once: the chat keeps asking in the background, with growing pauses.
    if (!failureReported) {
      setup_.console.printf("[!] Failed to get live chat tokens: {}\n", vars.error().message());
      failureReported = true;
    }
    std::mutex pauseMu;
    std::condition_variable_any pause;
    std::unique_lock lock(pauseMu);
    pause.wait_for(lock, stop, backOff, [] { return false; });
    if (stop.stop_requested()) return;
    backOff = std::min<std::chrono::milliseconds>(backOff * 2, kMaxAccessBackOff);
  }
}

}  // namespace tarnwick
