// The one way the program speaks HTTP. Everything goes through HttpClient so that tests can
// put a scripted client in its place.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarnwick {

// Limits of a service answer (lookups, stream status, playlists): far above any real one.
inline constexpr std::size_t kServiceAnswerMaxBytes = 16 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kServiceRequestTimeout = std::chrono::minutes(2);

// A kept answer header is never longer than this: the values asked for are short.
inline constexpr std::size_t kAnswerHeaderMaxBytes = 256;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Credential headers (cookies, tokens) go only where mayCarryCredentials allows; elsewhere
  // they are left out of the transfer.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The body carries secrets (a chat token, a sign-in code and its verifier): like credential
  // headers, it follows no redirect to another origin, whatever the redirect's status. Every
  // body counts as one unless the request says otherwise, so that a request that puts a token
  // into its body cannot forget to say so.
  bool bodyIsCredential = true;
  // What is fetched must come from the origin asked: a redirect to another one ends the
  // transfer, whether or not the request carries credentials.
  bool sameOriginOnly = false;
  // Limit for the whole exchange, redirects included; zero means none (the connect and stall
  // limits still apply). A server that trickles bytes cannot hold a request longer.
  std::chrono::milliseconds timeout = kServiceRequestTimeout;
  // The answer's body may not grow past this; a larger one fails the request.
  std::size_t maxBodyBytes = kServiceAnswerMaxBytes;
  // Media transfers stay on HTTP/1.1: many multiplexed HTTP/2 streams break older libcurl.
  bool http1Only = false;
  // Answer headers the caller wants back in HttpResponse::headers (names compare case-blind).
  std::vector<std::string> answerHeaders;

  // Sets a header, replacing any earlier value of the same name (names compare case-blind).
  void setHeader(std::string name, std::string value);
  // The value of a header, or "" when it is not set.
  std::string header(std::string_view name) const;
};

// Fails when a header name or value holds CR, LF or NUL: sent as it is, such a value would end
// its header early and add headers of the sender's choosing. Every transfer checks its request
// with this before anything goes out.
Status checkHeaderText(const HttpRequest& request);

// Whether `token` holds only the characters a bearer token may have (letters, digits and
// "-._~+/="). Tokens from answers and files go into headers as they are, so anything else is
// refused where they are read.
bool isPlainToken(std::string_view token);

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string contentType;  // the Content-Type header as received, or ""
  // The headers named in HttpRequest::answerHeaders that the final answer carried, each value
  // cut at kAnswerHeaderMaxBytes.
  std::vector<std::pair<std::string, std::string>> headers;

  bool succeeded() const { return status >= 200 && status <= 299; }
  // The value of a header kept in `headers`, or "" (names compare case-blind).
  std::string header(std::string_view name) const;
};

class ConcurrentTransfers;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the whole answer. Any HTTP status is a response, not an error;
  // errors are transport failures (no connection, TLS, time limits, broken transfers).
  virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
  // Runs up to `maxConnections` requests side by side over at most that many reused
  // connections. By default they go through send() one at a time.
  virtual std::unique_ptr<ConcurrentTransfers> concurrentTransfers(std::size_t maxConnections);
};

// What every transfer of a run shares.
struct TransferPolicy {
  // Hosts ("host" or "host:port") whose https requests may carry credentials; see
  // mayCarryCredentials.
  std::vector<std::string> credentialHosts;
  // PEM file of trusted CAs; "" for the system's.
  std::string caBundle;
  // A transfer that moves less than kStalledBytesPerSecond for this long has stalled and ends
  // as a failed request, to be tried again.
  std::chrono::seconds stallLimit{60};
};

// Slower than this, a transfer is a trickle that cannot carry live audio: it counts as stalled.
inline constexpr long kStalledBytesPerSecond = 1024;

// A client over libcurl: redirects followed (http and https only, never from https to http, never
// to another host while carrying credentials or when the request says sameOriginOnly), connections
// kept and reused between requests of the same client, a 15 s connect limit, the policy's stall
// limit and the request's own limits. A stop requested through `stop` ends every transfer at once,
// as a failed one. Threads that share a client take turns: its requests go one at a time, so work
// that must not wait for another thread's transfers makes a client of its own.
std::unique_ptr<HttpClient> makeHttpClient(const TransferPolicy& policy, std::stop_token stop = {});

// Makes the clients of one piece of work, each ending its transfers when `stop` is requested.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(std::stop_token stop)>;

// The factory of real clients under `policy`.
HttpClientFactory curlClientFactory(TransferPolicy policy);

}  // namespace tarnwick
