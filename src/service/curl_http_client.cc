#include <mutex>

#include "service/curl_multi_transfers.h"
#include "service/curl_transfer.h"
#include "service/http_client.h"

namespace tarnwick {
namespace {

// Connections kept open between requests: the web, API and media hosts, and a few to spare.
constexpr std::size_t kKeptConnections = 5;

// One request at a time over kept connections, through the multi interface so that a stop
// request ends a transfer at once rather than at its next time limit.
class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(TransferPolicy policy, std::stop_token stop)
      : policy_(std::move(policy)),
        stop_(std::move(stop)),
        single_(makeCurlMultiTransfers(kKeptConnections, policy_, stop_)) {}

  Result<HttpResponse> send(const HttpRequest& request) override {
    std::lock_guard guard(lock_);
    single_->start(0, request);
    while (true) {
      for (FinishedTransfer& finished : single_->waitForFinished(std::chrono::seconds(1))) {
        return std::move(finished.answer);
      }
    }
  }

  std::unique_ptr<ConcurrentTransfers> concurrentTransfers(std::size_t maxConnections) override {
    return makeCurlMultiTransfers(maxConnections, policy_, stop_);
  }

 private:
  const TransferPolicy policy_;
  const std::stop_token stop_;
  std::mutex lock_;
  std::unique_ptr<ConcurrentTransfers> single_;
};

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient(const TransferPolicy& policy, std::stop_token stop) {
  return std::make_unique<CurlHttpClient>(policy, std::move(stop));
}

HttpClientFactory curlClientFactory(TransferPolicy policy) {
  return [policy = std::move(policy)](std::stop_token stop) {
    return makeHttpClient(policy, std::move(stop));
  };
}

}  // namespace tarnwick
