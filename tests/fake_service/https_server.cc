/*
 * Answers HTTP requests on a loopback port, over TLS or plain TCP, with whatever a caller-supplied
 * handler returns. The constructor prepares TLS and listens; start() stores the handler, queues
 * the first accept and launches the threads, and each accepted socket becomes a Session. A Session
 * reads a request, calls the handler, waits out any delay, sends the answer in one of several
 * ways, then reads again or closes. Nothing owns a Session but its pending operation, whose
 * completion handler holds a shared_ptr, so it is freed once it queues nothing more. Sessions
 * refer to the handler and TLS context in Impl, which must outlive them.
 */
#include "fake_service/https_server.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>
#include <vector>

namespace fake {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Request handlers run on these threads too, so one that blocks takes away half of the server's
// capacity until it returns.
constexpr int kThreads = 2;
constexpr auto kHandshakeLimit = std::chrono::seconds(30);

// Offers only HTTP/1.1: the client fetches segments over HTTP/1.1 with reused connections.
int selectHttp11(SSL*, const unsigned char** out, unsigned char* outLength,
                 const unsigned char* offered, unsigned int offeredLength, void*) {
  // ALPN wire format: a length byte (8), then the name. The length passed below leaves out the
  // literal's NUL. The array is static because `chosen` may point into it and OpenSSL reads the
  // result after this function has returned.
  static const unsigned char kProtocols[] = "\x08http/1.1";
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, outLength, kProtocols, sizeof kProtocols - 1, offered,
                            offeredLength) != OPENSSL_NPN_NEGOTIATED) {
    // With no protocol in common the handshake goes on without ALPN instead of failing.
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

LoggedRequest toLoggedRequest(const http::request<http::string_body>& request) {
  LoggedRequest logged;
  logged.method = std::string(request.method_string());
  logged.target = std::string(request.target());
  // A header sent twice gives two entries, since fields are copied one by one and not merged by
  // name.
  for (const auto& field : request) {
    logged.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  logged.body = request.body();
  // Wall-clock seconds with a fraction, taken when the whole request has been read and before any
  // answer delay.
  logged.receivedAt =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return logged;
}

// One connection, over TLS (Stream = beast::ssl_stream<beast::tcp_stream>) or plain TCP
// (Stream = beast::tcp_stream).
template <typename Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  // `tls` matters only when Stream is the TLS type. `handler` is kept by reference, and a
  // fractional delay survives the conversion: 0.25 becomes 250 ms.
  Session(tcp::socket&& socket, ssl::context& tls, const HttpsServer::Handler& handler,
          double answerDelaySeconds)
      : stream_(makeStream(std::move(socket), tls)),
        timer_(stream_.get_executor()),
        handler_(handler),
        answerDelay_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(answerDelaySeconds))) {}

  // The object must already be held by a shared_ptr, because shared_from_this() throws otherwise;
  // that is why this work is not in the constructor.
  void start() {
    if constexpr (kTls) {
      // The deadline sits on the TCP layer below TLS. If it passes, the handshake completes with
      // an error, nothing more is queued and the Session goes away.
      beast::get_lowest_layer(stream_).expires_after(kHandshakeLimit);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                if (!error) self->readRequest();
                              });
    } else {
      readRequest();
    }
  }

 private:
  static Stream makeStream(tcp::socket&& socket, ssl::context& tls) {
    if constexpr (kTls) {
      return Stream(std::move(socket), tls);
    } else {
      return Stream(std::move(socket));
    }
  }

  void readRequest() {
    // Keep-alive connections may idle as long as the client likes.
    beast::get_lowest_layer(stream_).expires_never();
    // A parser handles a single message, so each request gets a new one. buffer_ is kept across
    // requests, as it may already hold the first bytes of the next.
    parser_.emplace();
    // 16 MiB. A larger body makes the read fail, which ends the connection without calling the
    // handler.
    parser_->body_limit(16 * 1024 * 1024);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                       // The client closing an idle connection also arrives here as an error, and
                       // dropping `self` is then the whole cleanup.
                       if (!error) self->onRequest();
                     });
  }

  void onRequest() {
    http::request<http::string_body> request = parser_->release();
    // Kept as members because the answer may be sent from a later timer callback, when the request
    // is gone.
    keepAlive_ = request.keep_alive();
    version_ = request.version();
    answer_ = handler_(toLoggedRequest(request));
    // The server-wide delay and this answer's own stall add up: 0.2 s and 1.5 s give 1.7 s.
    const auto delay =
        answerDelay_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(answer_.stallSeconds));
    if (delay.count() <= 0) return sendAnswer();
    timer_.expires_after(delay);
    timer_.async_wait([self = this->shared_from_this()](beast::error_code error) {
      if (!error) self->sendAnswer();
    });
  }

  void sendAnswer() {
    // Checked after the delay, so a reset can also be made to come late.
    if (answer_.reset) return resetConnection();
    // The response is a member because async_write only refers to it until the write completes;
    // clearing it drops the fields of the previous answer.
    response_ = {};
    response_.version(version_);
    response_.result(static_cast<unsigned>(answer_.status));
    response_.set(http::field::server, "tarnwick-fake-service");
    if (!answer_.contentType.empty()) response_.set(http::field::content_type, answer_.contentType);
    // set() replaces a field of the same name, so the handler's headers can override the two
    // above, and of repeated names the last one stays.
    for (const auto& [name, value] : answer_.headers) response_.set(name, value);
    response_.keep_alive(keepAlive_);
    // Must come before the body is moved out and before prepare_payload(), which would add a
    // Content-Length to a body that has no end.
    if (answer_.endlessChunked) return endlessAnswer();
    response_.body() = std::move(answer_.body);
    response_.prepare_payload();
    if (answer_.trickleBytesPerSecond > 0) return trickleAnswer();
    http::async_write(stream_, response_,
                      [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) return;
                        if (self->keepAlive_) return self->readRequest();
                        self->closeGracefully();
                      });
  }

  // A slow server: the whole answer, a tenth of a second's worth of bytes at a time.
  void trickleAnswer() {
    std::ostringstream text;
    text << response_;
    trickle_ = text.str();
    // At 5000 bytes per second a step is 500 bytes. Rates below 10 would round down to 0 and never
    // progress, so the step is at least 1.
    trickleStep_ =
        std::max<std::size_t>(1, static_cast<std::size_t>(answer_.trickleBytesPerSecond / 10));
    writeTrickle();
  }

  // Sends one step, waits 100 ms and calls itself again: 1200 bytes at a step of 500 go out as
  // 500, 500 and 200. The wait comes on top of the write time, so the real rate is at most the one
  // asked for.
  void writeTrickle() {
    if (trickle_.empty()) return keepAlive_ ? readRequest() : closeGracefully();
    const std::size_t count = std::min(trickleStep_, trickle_.size());
    net::async_write(
        stream_, net::buffer(trickle_.data(), count),
        [self = this->shared_from_this(), count](beast::error_code error, std::size_t) {
          if (error) return;
          // Only now may the text change, since the write was reading straight from trickle_.
          self->trickle_.erase(0, count);
          self->timer_.expires_after(std::chrono::milliseconds(100));
          self->timer_.async_wait([self](beast::error_code waitError) {
            if (!waitError) self->writeTrickle();
          });
        });
  }

  // A body without end: the head, then `body` as one chunk after another until the client goes.
  void endlessAnswer() {
    response_.chunked(true);
    std::ostringstream head;
    head << response_.base();
    // trickle_ serves here as storage for the head, which must stay alive until the write is done.
    trickle_ = head.str();
    // An empty chunk would mean the end of the body in chunked coding, so an empty `body` is
    // replaced by 64 KiB of filler.
    const std::string piece = answer_.body.empty() ? std::string(65536, '\xff') : answer_.body;
    // Size in hex, CRLF, data, CRLF: "abc" becomes "3\r\nabc\r\n", and the filler starts with
    // "10000".
    endlessPiece_ = fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
    net::async_write(stream_, net::buffer(trickle_),
                     [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->writeEndless();
                     });
  }

  // Each write is queued from the completion of the one before, so writes never overlap. The loop
  // ends on a write error or when the io_context stops, and the connection never returns to
  // readRequest().
  void writeEndless() {
    net::async_write(stream_, net::buffer(endlessPiece_),
                     [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->writeEndless();
                     });
  }

  void resetConnection() {
    beast::error_code ignored;
    tcp::socket& socket = beast::get_lowest_layer(stream_).socket();
    // Lingering for zero seconds makes close() discard unsent data and send a RST in place of the
    // normal FIN.
    socket.set_option(net::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }

  void closeGracefully() {
    if constexpr (kTls) {
      // async_shutdown also waits for the client's closing message; the deadline keeps a silent
      // client from holding the Session.
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ignored;
      // Closes only the sending side, so the client sees the end of the stream; the socket itself
      // closes when the Session is freed.
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  Stream stream_;
  net::steady_timer timer_;
  const HttpsServer::Handler& handler_;
  const std::chrono::steady_clock::duration answerDelay_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  HttpAnswer answer_;
  std::string trickle_;
  std::size_t trickleStep_ = 1;
  std::string endlessPiece_;
  bool keepAlive_ = true;
  unsigned version_ = 11;
};

}  // namespace

// Members are destroyed in reverse order: the io_context (and with it every session) goes
// before the TLS context and the handler that sessions refer to.
struct HttpsServer::Impl {
  Handler handler;
  double answerDelaySeconds = 0;
  bool plain = false;
  ssl::context tls{ssl::context::tls_server};
  net::io_context io{kThreads};
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;
  std::atomic<std::size_t> accepted{0};

  // Keeps one accept pending at a time. Each socket gets its own strand, so the callbacks of one
  // connection do not run at once even though several threads run the io_context.
  void accept() {
    acceptor.async_accept(net::make_strand(io),
                          [this](beast::error_code error, tcp::socket socket) {
                            if (!error) {
                              // Without it, a header and body written apart wait for the client's
                              // delayed ACK.
                              beast::error_code ignored;
                              socket.set_option(tcp::no_delay(true), ignored);
                              if (plain) {
                                std::make_shared<Session<beast::tcp_stream>>(
                                    std::move(socket), tls, handler, answerDelaySeconds)
                                    ->start();
                              } else {
                                std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                                    std::move(socket), tls, handler, answerDelaySeconds)
                                    ->start();
                              }
                            }
                            // Runs after a failed accept too, so one bad connection attempt does
                            // not stop the server.
                            if (acceptor.is_open()) accept();
                          });
  }
};

// The certificate and key are loaded even for plain HTTP, so `identity` must hold valid PEM either
// way.
HttpsServer::HttpsServer(const TlsIdentity& identity, double answerDelaySeconds, bool plainHttp)
    : impl_(std::make_unique<Impl>()) {
  impl_->answerDelaySeconds = answerDelaySeconds;
  impl_->plain = plainHttp;
  impl_->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1);
  impl_->tls.use_certificate_chain(net::buffer(identity.serverCertPem));
  impl_->tls.use_private_key(net::buffer(identity.serverKeyPem), ssl::context::pem);
  SSL_CTX_set_alpn_select_cb(impl_->tls.native_handle(), selectHttp11, nullptr);

  // Port 0 lets the system choose a free port, which port() then reports. As listening begins
  // here, clients that connect before start() wait in the backlog.
  const tcp::endpoint loopback(net::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(loopback.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(loopback);
  impl_->acceptor.listen(net::socket_base::max_listen_connections);
}

HttpsServer::~HttpsServer() { stop(); }

// Drops queued work, then waits for a handler call still in progress. It must not be called from a
// server thread, which would join itself. A second call, as from the destructor, finds no threads
// and does nothing.
void HttpsServer::stop() {
  impl_->io.stop();
  for (std::thread& thread : impl_->threads) thread.join();
  impl_->threads.clear();
}

unsigned short HttpsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::size_t HttpsServer::connectionsAccepted() const { return impl_->accepted; }

// The order matters: threads read the handler without a lock, so it is set first, and io.run()
// returns at once if no accept is queued yet.
void HttpsServer::start(Handler handler) {
  impl_->handler = std::move(handler);
  impl_->accept();
  for (int i = 0; i < kThreads; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

}  // namespace fake
