#include "chat/chat_socket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>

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
// How much of a message one read step takes at most.
constexpr std::size_t kReadPiece = 16 * 1024;

// The TLS stream under the WebSocket, with a teardown of its own (found by the WebSocket layer
// through argument-dependent lookup). After a close that the peer started, the usual one (TLS
// shutdown, then reading to the end) lets the answer to its close frame arrive whole. After a
// fault of the peer, the WebSocket layer has already sent the close frame that names it: the
// connection is over there, so that the read ends with the fault as its cause, rather than
// waiting for a peer that misbehaves to close its end and taking whatever ends that wait (a reset,
// the read's time limit) for the cause.
class ChatTlsStream : public ssl::stream<beast::tcp_stream> {
 public:
  using ssl::stream<beast::tcp_stream>::stream;
  bool peerClosed = false;  // a close frame of the peer arrived
};

template <typename TeardownHandler>
void async_teardown(beast::role_type role, ChatTlsStream& stream, TeardownHandler&& handler) {
  if (stream.peerClosed) {
    beast::async_teardown(role, static_cast<ssl::stream<beast::tcp_stream>&>(stream),
                          std::forward<TeardownHandler>(handler));
    return;
  }
  net::post(stream.get_executor(),
            beast::bind_front_handler(std::forward<TeardownHandler>(handler), beast::error_code()));
}

// Why a read failed, in words that name the peer's fault where there is one.
std::string failureText(const beast::error_code& error) {
  if (error == websocket::error::bad_frame_payload) {
    return "the chat service sent a text message that is not valid UTF-8";
  }
  if (error == websocket::error::bad_reserved_bits) {
    return "the chat service sent a compressed or extended frame that was never agreed on";
  }
  if (error == websocket::error::bad_masked_frame) {
    return "the chat service sent a masked frame";
  }
  if (error == websocket::error::bad_opcode) {
    return "the chat service sent bytes that are no WebSocket frame";
  }
  if (error == websocket::error::bad_close_code) {
    return "the chat service closed with a code that no peer may send";
  }
  if (error == net::error::connection_reset) return "the connection was reset";
  if (error == net::error::eof || error == ssl::error::stream_truncated) {
    return "the connection ended without a close frame";
  }
  if (error.category() == websocket::make_error_code(websocket::error::closed).category()) {
    return "websocket protocol error: " + error.message();
  }
  return error.message();
}

}  // namespace

struct ChatSocket::Impl {
  net::io_context io{1};
  ssl::context tls{ssl::context::tls_client};
  // Asio's TLS stream rather than Beast's wrapper (with the wrapper, clang finds two equal
  // teardown overloads in Boost 1.81 and the file does not compile), with a teardown of its own.
  std::optional<websocket::stream<ChatTlsStream>> ws;
  beast::flat_buffer buffer;
  MessageLimits limits;
  bool closeSeen = false;
  std::stop_token stop;

  tcp::socket& socket() { return beast::get_lowest_layer(*ws).socket(); }

  // Runs the connection's work until `finished()` holds, or until `deadline` passes or a stop
  // is requested (false then).
  template <typename Finished>
  bool pump(Finished finished, Clock::time_point deadline, bool waitForWrite = false) {
    while (true) {
      io.restart();
      io.poll();
      if (finished()) return true;
      const auto now = Clock::now();
      if (now >= deadline || stop.stop_requested()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      // SOCKET on Windows, int elsewhere; all ones stands for "no socket" on both.
      const std::uintptr_t handle =
          ws ? static_cast<std::uintptr_t>(socket().native_handle()) : ~std::uintptr_t{0};
      platform::waitForSocket(handle, waitForWrite,
                              std::min<std::chrono::milliseconds>(left + 1ms, kWaitSlice));
    }
  }

  // Reads the next piece of the current message into `read`. False when the connection ended
  // instead, with `read` saying how; the connection is dropped then.
  bool readPiece(SocketRead& read, Clock::time_point deadline) {
    bool done = false;
    beast::error_code error;
    buffer.clear();
    ws->async_read_some(buffer, kReadPiece, [&](beast::error_code e, std::size_t) {
      error = e;
      done = true;
    });
    pump([&] { return done || closeSeen; }, deadline);
    // A close frame ends the read once its answer has gone out, or after the answer's limit.
    if (closeSeen && !done) {
      pump([&] { return done; }, std::min(deadline, Clock::now() + kCloseAnswerLimit));
    }
    const bool more = !closeSeen && done && !error;
    if (closeSeen) {
      const websocket::close_reason& reason = ws->reason();
      read.kind = SocketRead::Kind::Closed;
      read.closeCode = reason.code == websocket::close_code::none ? 1005 : reason.code;
      read.closeReason = std::string(reason.reason.data(), reason.reason.size());
    } else if (!done) {
      read.kind = SocketRead::Kind::TimedOut;
    } else if (error) {
      read.kind = SocketRead::Kind::Failed;
      read.failure = failureText(error);
    } else {
      read.size += buffer.size();
      // Past the kept size only the count goes on, so a large message costs no memory.
      if (read.size <= limits.kept) {
        read.message += beast::buffers_to_string(buffer.data());
      } else if (!read.message.empty()) {
        std::string().swap(read.message);
      }
    }
    // A read still pending writes into `done` and `error`: it is cancelled and finished here,
    // while they are alive.
    if (!more) drop();
    return more;
  }

  // Drops the connection and lets the cancelled work finish.
  void drop() {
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
  if (impl_) impl_->drop();
}

std::expected<std::unique_ptr<ChatSocket>, DialFailure> ChatSocket::dial(
    const UrlParts& address, std::chrono::milliseconds limit, const std::string& caBundle,
    const MessageLimits& messageLimits, std::stop_token stop) {
  const auto deadline = Clock::now() + limit;
  const auto failure = [](std::string message, bool declined = false) {
    return std::unexpected(DialFailure{Error(std::move(message)), declined});
  };
  if (address.scheme != "wss" || address.host.empty()) return failure("not a wss address");
  const std::string port = address.port.empty() ? "443" : address.port;

  // What the pending work writes to outlives the socket, which finishes that work as it goes.
  beast::error_code error;
  bool done = false;
  tcp::resolver::results_type endpoints;
  websocket::response_type response;
  ChatSocket socket(std::make_unique<Impl>());  // its destructor tidies up
  Impl& s = *socket.impl_;
  s.limits = messageLimits;
  s.stop = std::move(stop);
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

  // The host lookup, too, ends at the deadline or a stop.
  tcp::resolver resolver(s.io);
  resolver.async_resolve(address.host, port,
                         [&](beast::error_code e, tcp::resolver::results_type found) {
                           error = e;
                           endpoints = std::move(found);
                           done = true;
                         });
  if (!s.pump([&] { return done; }, deadline)) return failure("i/o timeout");
  if (error) return failure("dial tcp " + address.authority + ": " + error.message());

  done = false;
  beast::get_lowest_layer(*s.ws).async_connect(endpoints,
                                               [&](beast::error_code e, const tcp::endpoint&) {
                                                 error = e;
                                                 done = true;
                                               });
  if (!s.pump([&] { return done; }, deadline, /*waitForWrite=*/true)) return failure("i/o timeout");
  if (error) return failure("dial tcp " + address.authority + ": " + error.message());

  done = false;
  SSL* tls = s.ws->next_layer().native_handle();
  if (!SSL_set_tlsext_host_name(tls, address.host.c_str())) {
    return failure("tls: cannot set the server name");
  }
  s.ws->next_layer().set_verify_callback(ssl::host_name_verification(address.host));
  s.ws->next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
    error = e;
    done = true;
  });
  if (!s.pump([&] { return done; }, deadline)) return failure("i/o timeout");
  if (error) return failure("tls: " + error.message());

  done = false;
  s.ws->set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                   websocket::stream_base::none(), false});
  // Messages of any size are read on and dropped past the kept size (see readPiece).
  s.ws->read_message_max(0);
  s.ws->control_callback([&s](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::close) return;
    s.closeSeen = true;
    s.ws->next_layer().peerClosed = true;
  });
  s.ws->async_handshake(response, address.authority, address.target, [&](beast::error_code e) {
    error = e;
    done = true;
  });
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
  s.ws->text(true);
  s.ws->async_write(net::buffer(text.data(), text.size()), [&](beast::error_code e, std::size_t) {
    error = e;
    done = true;
  });
  if (!s.pump([&] { return done; }, deadline)) {
    s.drop();
    return fail("i/o timeout");
  }
  if (error) return fail(error.message());
  return {};
}

SocketRead ChatSocket::read(std::chrono::milliseconds quiet) {
  Impl& s = *impl_;
  SocketRead result;
  bool messageDone = false;
  while (!messageDone) {
    if (!s.readPiece(result, Clock::now() + quiet)) return result;
    messageDone = s.ws->is_message_done();
  }
  result.kind =
      result.size <= s.limits.kept ? SocketRead::Kind::Message : SocketRead::Kind::Dropped;
  return result;
}

}  // namespace tarnwick
