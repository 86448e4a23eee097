// A WebSocket client connection over TLS (RFC 6455) to the chat service. Every wait ends at its
// deadline or at a stop request, whichever comes first.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "service/url.h"

namespace tarnwick {

struct DialFailure {
  Error error;
  // The server answered the upgrade with another status than 101.
  bool upgradeDeclined = false;
};

// How large the messages of a connection may be.
struct MessageLimits {
  // A larger message, whatever its size, is read to its end piece by piece and dropped
  // (SocketRead::Kind::Dropped): it costs reading, never memory, and the connection goes on.
  std::size_t kept = 64 * 1024;
};

// How one read ended.
struct SocketRead {
  enum class Kind { Message, Dropped, Closed, Failed, TimedOut };
  Kind kind = Kind::Failed;
  std::string message;      // Message: the data, text or binary
  std::uint64_t size = 0;   // Message and Dropped: the message's size in bytes
  int closeCode = 0;        // Closed: the peer's code, 1005 when its close frame had none
  std::string closeReason;  // Closed: the peer's reason, as sent
  std::string failure;      // Failed: why the connection ended, in words
};

class ChatSocket {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to `address` (a wss address taken apart by parseUrl, so it holds nothing a
  // handshake could carry further), TLS and upgrade within `limit`. Trusts the CAs of `caBundle`
  // (a PEM file) when it is set, else the system's. A stop requested through `stop` ends every
  // wait of the connection, from the dial on, as a failed or timed-out one.
  static std::expected<std::unique_ptr<ChatSocket>, DialFailure> dial(
      const UrlParts& address, std::chrono::milliseconds limit, const std::string& caBundle,
      const MessageLimits& messageLimits = {}, std::stop_token stop = {});

  ~ChatSocket();  // drops the connection without a close frame of its own

  Status sendText(std::string_view text, Clock::time_point deadline);
  // One whole data message, read piece by piece; TimedOut when no piece of it arrives for
  // `quiet` (a large message still arriving is not silence). Pings are answered and a close
  // frame is echoed (code only) within the read. Every other kind than Message and Dropped ends
  // the connection. A protocol fault of the peer (text that is not UTF-8, a frame compressed or
  // masked without agreement, a close code no peer may send, bytes that are no frame) is a
  // Failed read that names the fault: the connection ends as soon as the close frame that says
  // so has gone out, without waiting for a peer that misbehaves to close its end.
  SocketRead read(std::chrono::milliseconds quiet);

 private:
  struct Impl;
  explicit ChatSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
