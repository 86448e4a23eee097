#include "chat/chat_socket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>

#include "chat/exit_gate.h"
#include "platform/socket_wait.h"
#include "platform/trust_store.h"

namespace tarnwick {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// How long an answer to a close frame may take to go out before the close is reported.
constexpr auto kCloseAnswerLimit = 1s;
// A wait is cut into slices so that a write that waits for room is retried meanwhile.
constexpr auto kWaitSlice = 200ms;

struct Address {
  std::string host;  // without the port
  std::string port;
  std::string hostHeader;  // as written in the address
  std::string target;
};

std::optional<Address> parseWssAddress(const std::string& url) {
  constexpr std::string_view kScheme = "wss://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  const std::string rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  Address address;
  address.hostHeader = rest.substr(0, slash);
  address.target = slash == std::string::npos ? "/" : rest.substr(slash);
  const std::size_t colon = address.hostHeader.rfind(':');
  if (colon != std::string::npos && address.hostHeader.find(']') == std::string::npos) {
    address.host = address.hostHeader.substr(0, colon);
    address.port = address.hostHeader.substr(colon + 1);
  } else {
    address.host = address.hostHeader;
    address.port = "443";
  }
  if (address.host.starts_with('[') && address.host.ends_with(']')) {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  if (address.host.empty() || address.port.empty()) return std::nullopt;
  return address;
}

}  // namespace

struct ChatSocket::Impl {
  net::io_context io{1};
  ssl::context tls{ssl::context::tls_client};
  // Asio's TLS stream rather than Beast's wrapper: with the wrapper, clang finds two equal
  // teardown overloads in Boost 1.81 and the file does not compile.
  std::optional<websocket::stream<ssl::stream<beast::tcp_stream>>> ws;
  beast::flat_buffer buffer;
  bool closeSeen = false;

  tcp::socket& socket() { return beast::get_lowest_layer(*ws).socket(); }

  // Runs the connection's work until `finished()` holds or `deadline` passes (false then).
  // The waiting is done outside the exit gate, the work inside it.
  template <typename Finished>
  bool pump(Finished finished, Clock::time_point deadline, bool waitForWrite = false) {
    while (true) {
      {
        ExitGatePass pass;
        io.restart();
        io.poll();
        if (finished()) return true;
      }
      const auto now = Clock::now();
      if (now >= deadline) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      // SOCKET on Windows, int elsewhere; all ones stands for "no socket" on both.
      const std::uintptr_t handle =
          ws ? static_cast<std::uintptr_t>(socket().native_handle()) : ~std::uintptr_t{0};
      platform::waitForSocket(handle, waitForWrite,
                              std::min<std::chrono::milliseconds>(left + 1ms, kWaitSlice));
    }
  }

  // Drops the connection and lets the cancelled work finish, inside the gate.
  void drop() {
    ExitGatePass pass;
    if (ws) {
      beast::error_code ignored;
      socket().close(ignored);
      io.restart();
      io.poll();
      ws.reset();
    }
  }
};

ChatSocket::ChatSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChatSocket::~ChatSocket() {
  if (!impl_) return;
  impl_->drop();
  ExitGatePass pass;  // the TLS context goes with the rest
  impl_.reset();
}

std::expected<std::unique_ptr<ChatSocket>, DialFailure> ChatSocket::dial(
    const std::string& url, std::chrono::milliseconds limit, const std::string& caBundle) {
  const auto deadline = Clock::now() + limit;
  const auto failure = [](std::string message, bool declined = false) {
    return std::unexpected(DialFailure{Error(std::move(message)), declined});
  };
  const std::optional<Address> address = parseWssAddress(url);
  if (!address) return failure("malformed ws or wss URL");

  // What the pending work writes to outlives the socket, which finishes that work as it goes.
  beast::error_code error;
  bool done = false;
  websocket::response_type response;
  ChatSocket socket(std::make_unique<Impl>());  // its destructor tidies up inside the gate
  Impl& s = *socket.impl_;
  {
    ExitGatePass pass;
    s.tls.set_verify_mode(ssl::verify_peer, error);
    if (!error) {
      if (caBundle.empty()) {
        platform::trustSystemRoots(s.tls, error);
      } else {
        s.tls.load_verify_file(caBundle, error);
      }
    }
    if (error) return failure("tls: " + error.message());
    s.ws.emplace(s.io, s.tls);
  }

  // Name resolution blocks in the system's resolver only, so it stays outside the gate.
  tcp::resolver resolver(s.io);
  const auto endpoints = resolver.resolve(address->host, address->port, error);
  if (error) return failure("dial tcp " + address->hostHeader + ": " + error.message());

  {
    ExitGatePass pass;
    beast::get_lowest_layer(*s.ws).async_connect(
        endpoints, [&](beast::error_code e, const tcp::endpoint&) { error = e, done = true; });
  }
  if (!s.pump([&] { return done; }, deadline, /*waitForWrite=*/true)) return failure("i/o timeout");
  if (error) return failure("dial tcp " + address->hostHeader + ": " + error.message());

  done = false;
  {
    ExitGatePass pass;
    if (!SSL_set_tlsext_host_name(s.ws->next_layer().native_handle(), address->host.c_str())) {
      return failure("tls: cannot set the server name");
    }
    s.ws->next_layer().set_verify_callback(ssl::host_name_verification(address->host));
    s.ws->next_layer().async_handshake(ssl::stream_base::client,
                                       [&](beast::error_code e) { error = e, done = true; });
  }
  if (!s.pump([&] { return done; }, deadline)) return failure("i/o timeout");
  if (error) return failure("tls: " + error.message());

  done = false;
  {
    ExitGatePass pass;
    s.ws->set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                     websocket::stream_base::none(), false});
    s.ws->control_callback([&s](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) s.closeSeen = true;
    });
    s.ws->async_handshake(response, address->hostHeader, address->target,
                          [&](beast::error_code e) { error = e, done = true; });
  }
  if (!s.pump([&] { return done; }, deadline)) return failure("i/o timeout");
  if (error) {
    const bool declined = error == websocket::error::upgrade_declined;
    // Whatever the server answered, it was no upgrade.
    const bool badAnswer =
        error.category() ==
            websocket::make_error_code(websocket::error::upgrade_declined).category() ||
        error.category() ==
            beast::http::make_error_code(beast::http::error::end_of_stream).category();
    return failure(badAnswer ? "websocket: bad handshake" : error.message(), declined);
  }
  auto connected = std::unique_ptr<ChatSocket>(new ChatSocket(std::move(socket.impl_)));
  return connected;
}

Status ChatSocket::sendText(std::string_view text, Clock::time_point deadline) {
  Impl& s = *impl_;
  bool done = false;
  beast::error_code error;
  {
    ExitGatePass pass;
    s.ws->text(true);
    s.ws->async_write(net::buffer(text.data(), text.size()),
                      [&](beast::error_code e, std::size_t) { error = e, done = true; });
  }
  if (!s.pump([&] { return done; }, deadline)) {
    s.drop();
    return fail("i/o timeout");
  }
  if (error) return fail(error.message());
  return {};
}

SocketRead ChatSocket::read(Clock::time_point deadline) {
  Impl& s = *impl_;
  bool done = false;
  beast::error_code error;
  {
    ExitGatePass pass;
    s.buffer.clear();
    s.ws->async_read(s.buffer, [&](beast::error_code e, std::size_t) { error = e, done = true; });
  }
  s.pump([&] { return done || s.closeSeen; }, deadline);
  // A close frame ends the read once its answer has gone out, or after the answer's limit.
  if (s.closeSeen && !done) {
    s.pump([&] { return done; }, std::min(deadline, Clock::now() + kCloseAnswerLimit));
  }
  SocketRead result;
  if (s.closeSeen) {
    ExitGatePass pass;
    const websocket::close_reason& reason = s.ws->reason();
    result.kind = SocketRead::Kind::Closed;
    result.closeCode = reason.code == websocket::close_code::none ? 1005 : reason.code;
    result.closeReason = std::string(reason.reason.data(), reason.reason.size());
  } else if (!done) {
    result.kind = SocketRead::Kind::TimedOut;
  } else if (error) {
    result.kind = SocketRead::Kind::Broken;
  } else {
    ExitGatePass pass;
    result.kind = SocketRead::Kind::Message;
    result.message = beast::buffers_to_string(s.buffer.data());
  }
  if (result.kind != SocketRead::Kind::Message) s.drop();
  return result;
}

}  // namespace tarnwick
