// Boost.Beast over plain TCP on one background thread. Every connection is served on that
// thread without blocking it: a callback that carries the code is parked until the sign-in has
// taken the code (the hand-over has no buffer), and only then answered. Any local program can
// connect, so connections are few, short and cheap: each has CallbackLimits::requestTime to
// send its request, and the oldest idle one gives way to a newcomer.
#include "service/callback_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/listen_options.h"
#include "service/url.h"

namespace tarnwick {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr auto kShutdownLimit = std::chrono::seconds(5);

class Connection;

}  // namespace

struct CallbackServer::Impl {
  net::io_context io{1};
  std::vector<tcp::acceptor> acceptors;
  std::string state;
  CallbackLimits limits;
  unsigned short port = 0;
  std::thread thread;

  // Shared between the server thread and the waiting sign-in.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> offeredCode;
  bool cancelled = false;
  int answersInFlight = 0;

  // Server thread only.
  std::shared_ptr<Connection> offeringConnection;
  std::vector<std::shared_ptr<Connection>> parkedConnections;
  std::vector<std::weak_ptr<Connection>> connections;
  bool stopping = false;

  Status listen(const net::ip::address& address, unsigned short onPort);
  void accept(tcp::acceptor& acceptor);
  void admit(tcp::socket socket);
  void offer(std::shared_ptr<Connection> connection, std::string code);
  void stop();
  void answerStarted() {
    std::lock_guard lock(mutex);
    ++answersInFlight;
  }
  void answerFinished() {
    std::lock_guard lock(mutex);
    --answersInFlight;
    changed.notify_all();
  }
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, CallbackServer::Impl& server)
      : stream_(std::move(socket)), server_(server) {}

  void readRequest() {
    writing_ = false;
    waitingForRequest_ = true;
    parser_.emplace();
    stream_.expires_after(server_.limits.requestTime);  // on expiry the stream closes
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->waitingForRequest_ = false;
                       if (!error) self->onRequest();
                     });
  }

  // Sends one answer; the caller has counted it in flight.
  void answer(http::status status, std::string body) {
    writing_ = true;
    response_ = {};
    response_.version(version_);
    response_.result(status);
    response_.set(http::field::content_type, "text/plain; charset=utf-8");
    response_.keep_alive(keepAlive_ && !server_.stopping);
    response_.body() = std::move(body);
    response_.prepare_payload();
    stream_.expires_after(server_.limits.requestTime);
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        self->server_.answerFinished();
                        if (!error && self->response_.keep_alive() && !self->server_.stopping) {
                          return self->readRequest();
                        }
                        self->close();
                      });
  }

  bool writing() const { return writing_; }
  bool waitingForRequest() const { return waitingForRequest_; }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  void onRequest() {
    stream_.expires_never();  // a callback may wait for the hand-over
    const auto request = parser_->release();
    keepAlive_ = request.keep_alive();
    version_ = request.version();
    const std::string_view target = request.target();
    const std::size_t question = target.find('?');
    if (target.substr(0, question) != "/callback") {
      return answerNow(http::status::not_found, "404 page not found\n");
    }
    const auto query =
        parseForm(question == std::string_view::npos ? "" : target.substr(question + 1));
    std::string code = formValue(query, "code");
    if (code.empty() || formValue(query, "state") != server_.state) {
      return answerNow(http::status::ok, kCallbackFailureText);
    }
    server_.offer(shared_from_this(), std::move(code));
  }

  void answerNow(http::status status, std::string body) {
    server_.answerStarted();
    answer(status, std::move(body));
  }

  beast::tcp_stream stream_;
  CallbackServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  bool keepAlive_ = true;
  unsigned version_ = 11;
  bool writing_ = false;
  bool waitingForRequest_ = false;
};

}  // namespace

Status CallbackServer::Impl::listen(const net::ip::address& address, unsigned short onPort) {
  const tcp::endpoint endpoint(address, onPort);
  tcp::acceptor& acceptor = acceptors.emplace_back(io);
  beast::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error && address.is_v6()) acceptor.set_option(net::ip::v6_only(true), error);
  if (!error && platform::reuseAddressWhenListening()) {
    acceptor.set_option(net::socket_base::reuse_address(true), error);
  }
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (!error) return {};
  acceptors.pop_back();
  return fail(fmt::format(
      "listen tcp {}: {}",
      address.is_v6() ? fmt::format("[{}]:{}", address.to_string(), onPort)
                      : fmt::format("{}:{}", address.to_string(), onPort),
      // Windows' own text for a taken port differs, and Wine has none.
      error == net::error::address_in_use ? "Address already in use" : error.message()));
}

void CallbackServer::Impl::accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](beast::error_code error, tcp::socket socket) {
    if (stopping) return;
    if (!error) {
      admit(std::move(socket));
      return accept(acceptor);
    }
    // Failing again at once would spin (out of file descriptors, it fails until one is closed).
    auto pause = std::make_shared<net::steady_timer>(io, limits.acceptBackOff);
    pause->async_wait([this, &acceptor, pause](beast::error_code) {
      if (!stopping) accept(acceptor);
    });
  });
}

void CallbackServer::Impl::admit(tcp::socket socket) {
  std::erase_if(connections, [](const auto& weak) { return weak.expired(); });
  if (connections.size() >= limits.maxConnections) {
    // Connections are kept in the order they came: the first idle one has waited longest.
    auto idle = std::ranges::find_if(connections, [](const auto& weak) {
      auto connection = weak.lock();
      return connection && connection->waitingForRequest();
    });
    if (idle == connections.end()) {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    idle->lock()->close();
    connections.erase(idle);
  }
  auto connection = std::make_shared<Connection>(std::move(socket), *this);
  connections.push_back(connection);
  connection->readRequest();
}

void CallbackServer::Impl::offer(std::shared_ptr<Connection> connection, std::string code) {
  std::lock_guard lock(mutex);
  if (offeredCode || cancelled) {
    // The sign-in takes exactly one code: a further one waits unanswered until the stop.
    parkedConnections.push_back(std::move(connection));
    return;
  }
  offeredCode = std::move(code);
  offeringConnection = std::move(connection);
  changed.notify_all();
}

void CallbackServer::Impl::stop() {
  stopping = true;
  beast::error_code ignored;
  for (tcp::acceptor& acceptor : acceptors) acceptor.close(ignored);
  // Connections waiting for a request, or for a hand-over that will not come, go now; those
  // writing an answer finish it and then close.
  for (const auto& weak : connections) {
    if (auto connection = weak.lock(); connection && !connection->writing()) connection->close();
  }
  parkedConnections.clear();
}

CallbackServer::CallbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<CallbackServer>> CallbackServer::start(unsigned short port,
                                                              std::string state,
                                                              CallbackLimits limits) {
  auto impl = std::make_unique<Impl>();
  impl->state = std::move(state);
  impl->limits = limits;
  impl->acceptors.reserve(2);  // accept() keeps references to them
  if (auto listening = impl->listen(net::ip::address_v4::loopback(), port); !listening) {
    return std::unexpected(listening.error());
  }
  const unsigned short chosenPort = impl->acceptors.front().local_endpoint().port();
  impl->port = chosenPort;
  // A system without IPv6 has no ::1 to listen on; any other failure there (the port taken by
  // another program) is one, since browsers may try ::1 first for "localhost".
  if (auto listening = impl->listen(net::ip::address_v6::loopback(), chosenPort); !listening) {
    beast::error_code probe;
    tcp::acceptor v6(impl->io);
    v6.open(tcp::v6(), probe);
    if (!probe) {
      v6.bind(tcp::endpoint(net::ip::address_v6::loopback(), 0), probe);
    }
    if (!probe) return std::unexpected(listening.error());
  }
  for (tcp::acceptor& acceptor : impl->acceptors) impl->accept(acceptor);
  Impl* running = impl.get();
  impl->thread = std::thread([running] { running->io.run(); });
  return std::unique_ptr<CallbackServer>(new CallbackServer(std::move(impl)));
}

CallbackServer::~CallbackServer() {
  net::post(impl_->io, [impl = impl_.get()] { impl->stop(); });
  {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, kShutdownLimit, [&] { return impl_->answersInFlight == 0; });
  }
  impl_->io.stop();
  impl_->thread.join();
}

unsigned short CallbackServer::port() const { return impl_->port; }

std::optional<std::string> CallbackServer::waitForCode(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, limit, [&] { return impl_->offeredCode || impl_->cancelled; });
  if (!impl_->offeredCode) return std::nullopt;
  ++impl_->answersInFlight;
  net::post(impl_->io, [impl = impl_.get()] {
    impl->offeringConnection->answer(http::status::ok, kCallbackSuccessText);
  });
  return impl_->offeredCode;
}

void CallbackServer::cancel() {
  std::lock_guard lock(impl_->mutex);
  impl_->cancelled = true;
  impl_->changed.notify_all();
}

}  // namespace tarnwick
