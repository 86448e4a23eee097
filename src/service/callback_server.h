// The loopback HTTP server that receives the authorization code when the browser is sent back
// to the redirect address. It listens on the loopback addresses only.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace tarnwick {

inline constexpr const char* kCallbackSuccessText =
    "Authorization successful! You can close this window.";
inline constexpr const char* kCallbackFailureText = "Authorization failed. Please try again.";

// What one local program can take of the server: anything on the machine may connect to it.
struct CallbackLimits {
  // Time a connection has to send its request (and to take its answer); a browser sends it at
  // once.
  std::chrono::milliseconds requestTime = std::chrono::seconds(5);
  // Connections open at once. A new one past it closes the one that has waited longest for its
  // request, so that idle connections cannot keep the browser's callback out.
  std::size_t maxConnections = 32;
  // Pause before accepting again when accepting fails (out of file descriptors, say).
  std::chrono::milliseconds acceptBackOff = std::chrono::milliseconds(100);
};

class CallbackServer {
 public:
  // Listens on 127.0.0.1 and ::1 (when the system has IPv6) at `port`, 0 meaning a free port,
  // and serves "/callback" for the sign-in whose state value is `state`. Fails at once when
  // the port cannot be had.
  static Result<std::unique_ptr<CallbackServer>> start(unsigned short port, std::string state,
                                                       CallbackLimits limits = {});

  // Stops: no new connections; answers already being written get at most 5 seconds. Callbacks
  // that can no longer be served are dropped unanswered.
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  unsigned short port() const;

  // Blocks until a callback with a non-empty code and the right state hands its code over, then
  // lets that callback be answered. Callbacks without them are answered as failed and the wait
  // goes on. Returns nothing when cancel() or the end of `limit` came first.
  std::optional<std::string> waitForCode(std::chrono::milliseconds limit);

  // Ends a waitForCode() that has no code yet; safe from any thread.
  void cancel();

  struct Impl;  // the server's state, private to its source file

 private:
  explicit CallbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
