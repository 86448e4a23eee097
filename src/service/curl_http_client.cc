/*
 * Sends one request at a time over a single libcurl easy handle that lives as long as the client,
 * so that a connection can be reused by the next request. A send checks the headers, sets the
 * handle up, performs the transfer and has finishTransfer turn the outcome into an answer or an
 * error.
 */
#include <curl/curl.h>

#include <mutex>

#include "service/curl_multi_transfers.h"
#include "service/curl_transfer.h"
#include "service/http_client.h"

namespace tarnwick {
namespace {

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() {
    initCurlOnce();
    handle_ = curl_easy_init();
  }
  ~CurlHttpClient() override { curl_easy_cleanup(handle_); }

  Result<HttpResponse> send(const HttpRequest& request) override {
    // An easy handle must not be used by two threads at once, so concurrent callers wait here for
    // the whole transfer.
    std::lock_guard guard(lock_);
    if (handle_ == nullptr) return fail("cannot start an HTTP client");
    if (auto safe = checkHeaderText(request); !safe) return std::unexpected(safe.error());
    CurlTransfer transfer;
    configureTransfer(handle_, request, transfer);
    const CURLcode code = curl_easy_perform(handle_);
    return finishTransfer(handle_, code, request, transfer);
  }

  std::unique_ptr<ConcurrentTransfers> concurrentTransfers(std::size_t maxConnections) override {
    return makeCurlMultiTransfers(maxConnections);
  }

 private:
  std::mutex lock_;
  CURL* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace tarnwick
