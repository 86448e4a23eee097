// An HTTPS/1.1 server on 127.0.0.1 with keep-alive, serving many connections at once from a
// few threads. What to answer is left to a handler; this file knows nothing of the service.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_service/fake_service.h"
#include "fake_service/tls_identity.h"

namespace fake {

struct HttpAnswer {
  int status = 200;
  std::string contentType;
  std::string body;
  bool reset = false;                // drop the connection (TCP reset) instead of answering
  double stallSeconds = 0;           // say nothing this long before answering
  double trickleBytesPerSecond = 0;  // > 0: the answer goes out a few bytes at a time
  bool endlessChunked = false;       // a chunked body of `body` over and over, without end
  std::vector<std::pair<std::string, std::string>> headers = {};  // further header fields
};

class HttpsServer {
 public:
  using Handler = std::function<HttpAnswer(LoggedRequest)>;

  // Binds a random loopback port; answers are held back `answerDelaySeconds`. With `plainHttp`
  // it speaks HTTP without TLS. Throws on failure.
  HttpsServer(const TlsIdentity& identity, double answerDelaySeconds, bool plainHttp = false);
  ~HttpsServer();  // stops serving, drops open connections and joins the threads
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  unsigned short port() const;
  // TCP connections accepted so far.
  std::size_t connectionsAccepted() const;
  // Starts accepting connections; `handler` runs on the server's threads, concurrently.
  void start(Handler handler);
  // Stops serving and joins the threads; afterwards the handler is no longer called.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fake
