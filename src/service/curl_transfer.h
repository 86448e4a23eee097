// One libcurl transfer set up from an HttpRequest: the options every request of the program
// shares (protocols, redirects, time limits, trusted CAs, exactly the caller's headers). Every
// transfer is one, driven by libcurl's multi interface: a client's own requests one at a time,
// segments many at once.
#pragma once

#include <curl/curl.h>

#include <string>

#include "base/error.h"
#include "service/http_client.h"

namespace tarnwick {

void initCurlOnce();

// A curl header list that frees itself.
class CurlHeaderList {
 public:
  CurlHeaderList() = default;
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;
  ~CurlHeaderList() { curl_slist_free_all(list_); }
  void add(const std::string& line) { list_ = curl_slist_append(list_, line.c_str()); }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// Where one transfer keeps what it needs while it runs; must outlive the transfer.
struct CurlTransfer {
  CURL* handle = nullptr;
  CurlHeaderList headers;
  HttpResponse response;
  char errorText[CURL_ERROR_SIZE] = {};
  std::size_t maxBodyBytes = 0;
  bool bodyTooLarge = false;
  // Scheme, host and port every request of the transfer must go to (the origin of its
  // credentials, or of a sameOriginOnly request); "" when redirects may go elsewhere.
  std::string fixedOrigin;
  bool carriesCredentials = false;
  bool redirectRefused = false;
};

// Resets `handle` (its connection cache stays) and sets it up for `request` under `policy`,
// writing the answer's body into `transfer.response`. Credential headers go only where they may;
// a redirect that would take them (or a sameOriginOnly request) to another host, or from https
// to http, ends the transfer.
void configureTransfer(CURL* handle, const HttpRequest& request, CurlTransfer& transfer,
                       const TransferPolicy& policy);

// The error of a transfer cut short by a stop request.
Error stoppedTransferError(const HttpRequest& request);

// After the transfer ended with `code`: the response (status filled in) or the error, naming
// the method and address.
Result<HttpResponse> finishTransfer(CURL* handle, CURLcode code, const HttpRequest& request,
                                    CurlTransfer& transfer);

}  // namespace tarnwick
