// A WebSocket client connection over TLS (RFC 6455) to the chat service. Every wait ends at its
// deadline or at a stop request, whichever comes first.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

struct DialFailure {
  Error error;
  // The server answered the upgrade with another status than 101.
  bool upgradeDeclined = false;
};

// How one read ended.
struct SocketRead {
  enum class Kind { Message, Closed, Broken, TimedOut };
  Kind kind = Kind::Broken;
  std::string message;  // Message: the data, text or binary
  int closeCode = 0;    // Closed: the peer's code, 1005 when its close frame had none
  std::string closeReason;
};

class ChatSocket {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to `url` ("wss://host[:port]/path"), TLS and upgrade within `limit`. Trusts the
  // CAs of `caBundle` (a PEM file) when it is set, else the system's. A stop requested through
  // `stop` ends every wait of the connection, from the dial on, as a failed or timed-out one.
  static std::expected<std::unique_ptr<ChatSocket>, DialFailure> dial(
      const std::string& url, std::chrono::milliseconds limit, const std::string& caBundle,
      std::stop_token stop = {});

  ~ChatSocket();  // drops the connection without a close frame of its own

  Status sendText(std::string_view text, Clock::time_point deadline);
  // One whole data message. Pings are answered and a close frame is echoed (code only) within
  // the read.
  SocketRead read(Clock::time_point deadline);

 private:
  struct Impl;
  explicit ChatSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
