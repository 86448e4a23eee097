/*
 * Runs the server side of scripted WebSocket connections over TLS, with all sockets on one
 * io_context driven by a small pool of threads. listen() binds a port and posts its accept loop,
 * and each accepted socket becomes a Session that lives as long as one of its pending handlers
 * holds it. A session passes through handshake, upgrade, expected frames, ping, matching pong,
 * events, optional flood and scripted end, each step started by the completion of an earlier one.
 * What it sees goes into the shared ChatConnectionLog, whose mutex lets other threads copy the
 * entries or wait for connections to end.
 */
#include "fake_service/chat_socket_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <list>
#include <thread>

namespace fake {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

constexpr int kThreads = 2;
// Also compared with the payload of each pong; a control frame holds at most 125 bytes, so this
// must stay short.
constexpr char kPing[] = "are-you-there";
constexpr auto kQuietPingInterval = std::chrono::milliseconds(100);

std::chrono::steady_clock::duration seconds(double value) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(value));
}

// The bytes of a frame as a server never writes one: RSV1 set, masked, a close code no peer
// may send, or no frame at all.
std::string handMadeFrame(const LiveFrame& frame) {
  if (frame.raw) return frame.payload;
  // A text frame with RSV1 starts with 0x80 | 0x40 | 1 = 0xC1, a plain close frame with 0x88.
  std::string bytes(1, static_cast<char>(0x80 | (frame.rsv1 ? 0x40 : 0) | frame.opcode));  // FIN
  const std::uint64_t size = frame.payload.size();
  const int maskBit = frame.masked ? 0x80 : 0;
  // Sizes up to 125 fit in the length byte itself; 126 and 127 there announce a 16-bit or 64-bit
  // size, high byte first. A payload of 300 bytes gives 126, 0x01, 0x2C.
  if (size < 126) {
    bytes += static_cast<char>(maskBit | static_cast<int>(size));
  } else if (size <= 0xFFFF) {
    bytes += static_cast<char>(maskBit | 126);
    for (int shift : {8, 0}) bytes += static_cast<char>((size >> shift) & 0xFF);
  } else {
    bytes += static_cast<char>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((size >> shift) & 0xFF);
  }
  std::string payload = frame.payload;
  if (frame.masked) {
    constexpr char kKey[4] = {0x12, 0x34, 0x56, 0x78};
    bytes.append(kKey, sizeof kKey);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= kKey[i % 4];
  }
  return bytes + payload;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, ssl::context& tls, ChatConnectionLog& log, std::string spaceId,
          const ChatSocketServer::PlanFor& planFor)
      : ws_(std::move(socket), tls),
        timer_(ws_.get_executor()),
        log_(log),
        spaceId_(std::move(spaceId)),
        planFor_(planFor) {}

  void start() {
    // A failed handshake drops the session without a trace in the log, because its entry is opened
    // only once an upgrade request has been read.
    ws_.next_layer().async_handshake(ssl::stream_base::server,
                                     [self = shared_from_this()](beast::error_code error) {
                                       if (!error) self->readUpgrade();
                                     });
  }

 private:
  void readUpgrade() {
    http::async_read(ws_.next_layer(), buffer_, upgrade_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->onUpgrade();
                     });
  }

  void onUpgrade() {
    const std::string target(upgrade_.target());
    // Opened before the plan is consulted, so that declined upgrades are logged too; every later
    // change to the log needs this index.
    index_ = log_.open(spaceId_, target);
    // Runs on an I/O thread, and two connections can ask at the same time, so a plan function must
    // tolerate concurrent calls.
    plan_ = planFor_(target);
    if (!websocket::is_upgrade(upgrade_) || !plan_.accept) return decline();
    // Captures a bare pointer because ws_ stores the callback and belongs to this session: a
    // shared_ptr here would be a cycle that keeps the session alive forever. Beast calls it only
    // while a read is in progress.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      // The events follow the client's first answer to the ping.
      if (kind == websocket::frame_type::pong && payload == kPing && !pongSeen_) {
        // Later pongs carry the same payload when quietPing() runs; without this flag each of them
        // would start the events again.
        pongSeen_ = true;
        log_.change(index_, [](ChatConnection& c) { c.pongMatched = true; });
        sendEvent(0);
      }
    });
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code error) {
      if (error) return self->ended();
      self->readExpected(0);
    });
  }

  void decline() {
    refusal_.version(upgrade_.version());
    refusal_.result(http::status::not_found);
    refusal_.set(http::field::content_type, "text/plain");
    refusal_.body() = "Not Found\n";
    refusal_.keep_alive(false);
    refusal_.prepare_payload();
    http::async_write(ws_.next_layer(), refusal_,
                      [self = shared_from_this()](beast::error_code, std::size_t) {
                        // Marked whether or not the write succeeded, so that a declined connection
                        // still counts in waitForEnded().
                        self->ended();
                        beast::error_code ignored;
                        beast::get_lowest_layer(self->ws_).socket().close(ignored);
                      });
  }

  void readExpected(std::size_t n) {
    // Also true at once for a plan that expects no frames, which then counts as accepted.
    if (n == plan_.expectedFrames.size()) {
      log_.change(index_, [](ChatConnection& c) { c.framesAccepted = true; });
      // The read must be pending before the ping goes out, since the pong that starts the events
      // is noticed only during a read.
      readOn();
      return ping();
    }
    ws_.async_read(buffer_, [self = shared_from_this(), n](beast::error_code error, std::size_t) {
      if (error) return self->finishRead(error);
      const std::string frame = self->takeFrame();
      if (frame != self->plan_.expectedFrames[n]) {
        // close() does not mark the connection as ended; the read left pending here does so
        // through finishRead().
        self->readOn();
        return self->close(1008, "unexpected frame");
      }
      self->readExpected(n + 1);
    });
  }

  std::string takeFrame() {
    std::string frame = beast::buffers_to_string(buffer_.data());
    // Reads append to the buffer, so without this the next frame would come out glued to this one.
    buffer_.consume(buffer_.size());
    log_.change(index_, [&](ChatConnection& c) { c.received.push_back(frame); });
    return frame;
  }

  // Keeps one read pending from here on, so that control frames from the client are seen.
  void readOn() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->finishRead(error);
      self->takeFrame();
      self->readOn();
    });
  }

  void finishRead(beast::error_code error) {
    if (error == websocket::error::closed) noteCloseAnswer();
    // Stops a waiting event or quiet ping, whose handler sees the error and goes no further.
    timer_.cancel();
    ended();
  }

  // The code of the close frame the client sent (1005 when it had none).
  void noteCloseAnswer() {
    // Beast reports a close frame without a code as 0, which in closeAnswer already means that no
    // close frame came; 1005 keeps the two apart.
    const int code = ws_.reason().code == websocket::close_code::none ? 1005 : ws_.reason().code;
    log_.change(index_, [code](ChatConnection& c) { c.closeAnswer = code; });
  }

  void ping() {
    // The handler only keeps the session alive. The script goes on from the control callback, so a
    // client that never answers gets no events.
    ws_.async_ping(kPing, [self = shared_from_this()](beast::error_code) {});
  }

  void sendEvent(std::size_t n) {
    if (n == plan_.events.size()) return startFlood();
    // The interval counts from the end of the previous write, and the first event does not wait:
    // with 0.5, the second event starts half a second after the first is written.
    timer_.expires_after(seconds(n == 0 ? 0 : plan_.eventInterval));
    timer_.async_wait([self = shared_from_this(), n](beast::error_code error) {
      if (!error) self->sendFrame(self->plan_.events[n], [self, n] { self->sendEvent(n + 1); });
    });
  }

  template <typename Then>
  void sendFrame(const LiveFrame& frame, Then then) {
    auto written = [self = shared_from_this(), then](beast::error_code error, std::size_t) {
      if (!error) then();
    };
    if (!frame.byHand) {
      ws_.text(true);
      // The buffer only points at the payload, so the frame must outlive the write; it does, as
      // part of plan_, which stays unchanged after the upgrade.
      return ws_.async_write(net::buffer(frame.payload), std::move(written));
    }
    handMade_ = handMadeFrame(frame);
    // Written to the TLS stream below the WebSocket layer, so the bytes are encrypted but get no
    // framing from Beast. handMade_ is a member because it must last until the write completes.
    net::async_write(ws_.next_layer(), net::buffer(handMade_), std::move(written));
  }

  void startFlood() {
    if (plan_.floodSeconds <= 0) return finish();
    floodEnd_ = std::chrono::steady_clock::now() + seconds(plan_.floodSeconds);
    flood();
  }

  // One message after the other, each as soon as the client has taken the one before.
  void flood() {
    // Checked only between messages, so a client that reads slowly can stretch the flood past its
    // planned length.
    if (std::chrono::steady_clock::now() >= floodEnd_) return finish();
    ws_.text(true);
    ws_.async_write(net::buffer(plan_.floodMessage),
                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                      if (!error) self->flood();
                    });
  }

  void finish() {
    if (plan_.end == "close") return close(plan_.closeCode, plan_.closeReason);
    if (plan_.end == "closeNoStatus") return close(0, "");
    if (plan_.end == "drop" || plan_.end == "reset") {
      auto& socket = beast::get_lowest_layer(ws_).socket();
      beast::error_code ignored;
      // Lingering for no time makes the close a reset.
      if (plan_.end == "reset") socket.set_option(net::socket_base::linger(true, 0), ignored);
      // No close frame and no TLS shutdown is sent. Closing aborts the pending read, and its
      // handler marks the connection as ended.
      socket.close(ignored);
      return;
    }
    if (plan_.end == "deaf") return turnDeaf();
    quietPing();
  }

  // Stops reading (the pending read ends), so that no close frame of the client is answered,
  // and holds the connection open without a word.
  void turnDeaf() {
    // The aborted read runs finishRead(), so the log shows the connection as ended while its
    // socket is still open.
    beast::get_lowest_layer(ws_).cancel();
    deafTimer_.expires_after(kDeafSeconds);
    deafTimer_.async_wait([self = shared_from_this()](beast::error_code) {});
  }

  void close(int code, const std::string& reason) {
    websocket::close_reason why;
    // Code 0 leaves the reason empty, which sends a close frame without a body.
    if (code != 0) {
      why.code = static_cast<std::uint16_t>(code);
      // The room is 123 bytes, a control frame's 125 less two for the code; a longer reason is cut
      // here because assigning it whole would throw.
      why.reason = reason.substr(0, why.reason.max_size());
    }
    ws_.async_close(why, [self = shared_from_this()](beast::error_code error) {
      if (!error) self->noteCloseAnswer();
    });
  }

  // Pings only: the client must end the connection after its quiet limit.
  void quietPing() {
    timer_.expires_after(kQuietPingInterval);
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error) return;
      // The next wait starts only after this ping is written, so pings never overlap; the loop
      // ends when a ping fails or finishRead() cancels the timer.
      self->ws_.async_ping(kPing, [self](beast::error_code pinged) {
        if (!pinged) self->quietPing();
      });
    });
  }

  void ended() {
    log_.change(index_, [](ChatConnection& c) { c.ended = true; });
  }

  // Asio's TLS stream, as the program's own chat socket uses: Beast's wrapper around it adds a
  // layer of asynchronous operations to instantiate, the longest part of this file's build.
  websocket::stream<ssl::stream<beast::tcp_stream>> ws_;
  net::steady_timer timer_;
  // Separate from timer_, because turnDeaf() aborts the read and finishRead() then cancels timer_,
  // which would let the silent connection go at once.
  net::steady_timer deafTimer_{ws_.get_executor()};
  ChatConnectionLog& log_;
  const std::string spaceId_;
  const ChatSocketServer::PlanFor& planFor_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> upgrade_;
  http::response<http::string_body> refusal_;
  LiveChatPlan plan_;
  std::string handMade_;  // the frame being written by hand
  std::chrono::steady_clock::time_point floodEnd_;
  std::size_t index_ = 0;
  bool pongSeen_ = false;
};

}  // namespace

// Entries are never removed, so the returned index stays valid for the life of the log.
std::size_t ChatConnectionLog::open(std::string spaceId, std::string path) {
  std::lock_guard lock(mutex_);
  connections_.push_back({.spaceId = std::move(spaceId), .path = std::move(path)});
  return connections_.size() - 1;
}

void ChatConnectionLog::change(std::size_t index,
                               const std::function<void(ChatConnection&)>& edit) {
  {
    std::lock_guard lock(mutex_);
    // Runs under the lock, so an edit must not call the log again: the mutex is not recursive.
    edit(connections_.at(index));
  }
  changed_.notify_all();
}

std::vector<ChatConnection> ChatConnectionLog::all() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Counts every connection ended since the log was made, not just those ending during the wait; a
// count of 0 returns true at once.
bool ChatConnectionLog::waitForEnded(std::size_t count, double limitSeconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, seconds(limitSeconds), [&] {
    std::size_t ended = 0;
    for (const ChatConnection& c : connections_) ended += c.ended ? 1 : 0;
    return ended >= count;
  });
}

// Members go in reverse order: the io_context (and with it every session) before the plans,
// the log and the TLS context that sessions refer to.
struct ChatSocketServer::Impl {
  struct Listener {
    std::string spaceId;
    PlanFor planFor;
    std::unique_ptr<tcp::acceptor> acceptor;
  };

  ChatConnectionLog& log;
  ssl::context tls{ssl::context::tls_server};
  // A list, because accept handlers and sessions hold references into its elements, which must not
  // move when another listener is added.
  std::list<Listener> listeners;
  net::io_context io{kThreads};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> threads;

  explicit Impl(ChatConnectionLog& connections) : log(connections) {}

  void accept(Listener& listener) {
    // Each socket gets its own strand, which its timers share, so the handlers of one session
    // never overlap although several threads run the io_context.
    listener.acceptor->async_accept(net::make_strand(io), [this, &listener](beast::error_code error,
                                                                            tcp::socket socket) {
      if (!error) {
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(socket), tls, log, listener.spaceId, listener.planFor)
            ->start();
      }
      // Accepting goes on after a failed accept too, as long as the acceptor is open.
      if (listener.acceptor->is_open()) accept(listener);
    });
  }
};

ChatSocketServer::ChatSocketServer(const TlsIdentity& identity, ChatConnectionLog& log)
    : impl_(std::make_unique<Impl>(log)) {
  impl_->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1);
  impl_->tls.use_certificate_chain(net::buffer(identity.serverCertPem));
  impl_->tls.use_private_key(net::buffer(identity.serverKeyPem), ssl::context::pem);
  // Without this guard run() would return at once, as there is nothing to do before the first
  // listen().
  impl_->work.emplace(impl_->io.get_executor());
  for (int i = 0; i < kThreads; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

ChatSocketServer::~ChatSocketServer() {
  // Makes run() return without waiting for open connections; handlers still pending are destroyed
  // with the io_context.
  impl_->io.stop();
  for (std::thread& thread : impl_->threads) thread.join();
  impl_->listeners.clear();  // the acceptors must go while their io_context is still there
}

unsigned short ChatSocketServer::listen(std::string spaceId, PlanFor planFor) {
  auto acceptor = std::make_unique<tcp::acceptor>(impl_->io);
  // Port 0 lets the system choose a free port, which is read back after the bind.
  const tcp::endpoint loopback(net::ip::make_address_v4("127.0.0.1"), 0);
  acceptor->open(loopback.protocol());
  acceptor->set_option(net::socket_base::reuse_address(true));
  acceptor->bind(loopback);
  acceptor->listen(net::socket_base::max_listen_connections);
  const unsigned short port = acceptor->local_endpoint().port();
  Impl::Listener& listener = impl_->listeners.emplace_back(
      Impl::Listener{std::move(spaceId), std::move(planFor), std::move(acceptor)});
  // Clients may connect even before this runs, since the system queues connections for a listening
  // socket.
  net::post(impl_->io, [this, &listener] { impl_->accept(listener); });
  return port;
}

}  // namespace fake
