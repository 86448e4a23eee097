#include <deque>
#include <thread>

#include "service/concurrent_transfers.h"

namespace tarnwick {
namespace {

class OneAtATimeTransfers final : public ConcurrentTransfers {
 public:
  explicit OneAtATimeTransfers(HttpClient& client) : client_(client) {}

  void start(std::size_t tag, HttpRequest request) override {
    queued_.push_back({tag, std::move(request)});
  }

  std::vector<FinishedTransfer> waitForFinished(std::chrono::milliseconds limit) override {
    if (queued_.empty()) {
      std::this_thread::sleep_for(limit);  // nothing in flight: the caller waits for a pause
      return {};
    }
    Queued next = std::move(queued_.front());
    queued_.pop_front();
    std::vector<FinishedTransfer> finished;
    finished.push_back({next.tag, client_.send(next.request)});
    return finished;
  }

 private:
  struct Queued {
    std::size_t tag;
    HttpRequest request;
  };
  HttpClient& client_;
  std::deque<Queued> queued_;
};

}  // namespace

std::unique_ptr<ConcurrentTransfers> oneAtATimeTransfers(HttpClient& client) {
  return std::make_unique<OneAtATimeTransfers>(client);
}

// Clients that run no transfers side by side carry them one at a time.
std::unique_ptr<ConcurrentTransfers> HttpClient::concurrentTransfers(std::size_t) {
  return oneAtATimeTransfers(*this);
}

}  // namespace tarnwick
