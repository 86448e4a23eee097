#include "chat/live_chat_task.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "testing/string_console.h"

namespace tarnwick {
namespace {

// Real HTTP clients whose chat access requests all fail (nothing listens on the port), counted
// as they come back.
class FailingAccess {
 public:
  HttpClientFactory clients() {
    return [this](std::stop_token stop) {
      return std::make_unique<Counted>(makeHttpClient(TransferPolicy{}, std::move(stop)), *this);
    };
  }

  void waitForFirstFailure() {
    std::unique_lock lock(mu_);
    failed_.wait(lock, [this] { return failures_ > 0; });
  }
  // Waits until the chat has let go of the client it made: its work has ended.
  void waitForRelease() {
    std::unique_lock lock(mu_);
    failed_.wait(lock, [this] { return released_ > 0; });
  }

 private:
  class Counted final : public HttpClient {
   public:
    Counted(std::unique_ptr<HttpClient> client, FailingAccess& access)
        : client_(std::move(client)), access_(access) {}
    ~Counted() override {
      client_.reset();
      {
        std::lock_guard guard(access_.mu_);
        ++access_.released_;
      }
      access_.failed_.notify_all();
    }
    Result<HttpResponse> send(const HttpRequest& request) override {
      Result<HttpResponse> answer = client_->send(request);
      {
        std::lock_guard guard(access_.mu_);
        ++access_.failures_;
      }
      access_.failed_.notify_all();
      return answer;
    }

   private:
    std::unique_ptr<HttpClient> client_;
    FailingAccess& access_;
  };

  std::mutex mu_;
  std::condition_variable failed_;  // a failure, or a client let go of
  int failures_ = 0;
  int released_ = 0;
};

LiveChatSetup failingSetup(FailingAccess& access, Console& console) {
  ServiceEndpoints endpoints;
  endpoints.chatAccessHost = "127.0.0.1:1";
  return LiveChatSetup{.console = console,
                       .makeClient = access.clients(),
                       .endpoints = endpoints,
                       .chatFile = "never-opened.txt"};
}

// The end of a live recording with --with-chat whose chat access failed: the recorder lets go
// of the chat while the chat's thread lets go of its HTTP client. On Windows that end now and
// then never came (a stop callback destroyed while it ran). Many ends in a row, half of them
// during the access request and half during the pause after it; each must come.
TEST(LiveChatTaskEnd, ComesEveryTimeAfterAFailedAccess) {
  constexpr int kRuns = 200;
  for (int run = 0; run < kRuns; ++run) {
    FailingAccess access;
    testing::StringConsole console;
    std::stop_source recording;
    {
      LiveChatTask chat(failingSetup(access, console), recording.get_token());
      chat.offer("chat-token");
      if (run % 2 == 1) access.waitForFirstFailure();
    }
  }
}

// The recording's stop ends the chat on its own, while the recorder still holds the task: the
// chat's thread lets go of its client, in its pause after the failed access.
TEST(LiveChatTaskEnd, ComesWithTheRecordingsStop) {
  FailingAccess access;
  testing::StringConsole console;
  std::stop_source recording;
  LiveChatTask chat(failingSetup(access, console), recording.get_token());
  chat.offer("chat-token");
  access.waitForFirstFailure();
  recording.request_stop();
  access.waitForRelease();
  EXPECT_NE(console.text().find("[!] Failed to get live chat tokens"), std::string::npos)
      << console.text();
}

}  // namespace
}  // namespace tarnwick
