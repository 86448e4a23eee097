// The one way the program speaks HTTP. Everything goes through HttpClient so that tests can
// put a scripted client in its place.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarnwick {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Limit for the whole exchange; zero means none (the connect and stall limits still apply).
  std::chrono::milliseconds timeout{0};
  // Media transfers stay on HTTP/1.1: many multiplexed HTTP/2 streams break older libcurl.
  bool http1Only = false;

  // Sets a header, replacing any earlier value of the same name (names compare case-blind).
  void setHeader(std::string name, std::string value);
  // The value of a header, or "" when it is not set.
  std::string header(std::string_view name) const;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string contentType;  // the Content-Type header as received, or ""
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the whole answer. Any HTTP status is a response, not an error;
  // errors are transport failures (no connection, TLS, time limits, broken transfers).
  virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// A client over libcurl: redirects followed (http and https only), connections kept and
// reused between requests of the same client, a 15 s connect limit and a 60 s stall limit.
// One client serves one thread at a time.
std::unique_ptr<HttpClient> makeHttpClient();

}  // namespace tarnwick
