#include "chat/live_chat_task.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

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

 private:
  class Counted final : public HttpClient {
   public:
    Counted(std::unique_ptr<HttpClient> client, FailingAccess& access)
        : client_(std::move(client)), access_(access) {}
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
  std::condition_variable failed_;
  int failures_ = 0;
};

// The end of a live recording with --with-chat whose chat access failed: the recorder lets go
// of the chat while the chat's thread lets go of its HTTP client. On Windows that end now and
// then never came (a stop callback destroyed while it ran). Many ends in a row, half of them
// during the access request and half during the pause after it; each must come.
TEST(LiveChatTaskEnd, ComesEveryTimeAfterAFailedAccess) {
  constexpr int kRuns = 200;
  for (int run = 0; run < kRuns; ++run) {
    FailingAccess access;
    ServiceEndpoints endpoints;
    endpoints.chatAccessHost = "127.0.0.1:1";
    {
      LiveChatTask chat(LiveChatSetup{
          .makeClient = access.clients(), .endpoints = endpoints, .chatFile = "never-opened.txt"});
      chat.offer("chat-token");
      if (run % 2 == 1) access.waitForFirstFailure();
    }
  }
}

}  // namespace
}  // namespace tarnwick
