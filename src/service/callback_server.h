// The loopback HTTP server that receives the authorization code when the browser is sent back
// to the redirect address. It listens on the loopback addresses only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace tarnwick {

inline constexpr const char* kCallbackSuccessText =
    "Authorization successful! You can close this window.";
inline constexpr const char* kCallbackFailureText = "Authorization failed. Please try again.";

class CallbackServer {
 public:
  // Listens on 127.0.0.1 and ::1 (when the system has IPv6) at `port`, 0 meaning a free port,
  // and serves "/callback" for the sign-in whose state value is `state`. Fails at once when
  // the port cannot be had.
  static Result<std::unique_ptr<CallbackServer>> start(unsigned short port, std::string state);

  // Stops: no new connections; answers already being written get at most 5 seconds. Callbacks
  // that can no longer be served are dropped unanswered.
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  unsigned short port() const;

  // Blocks until a callback with a non-empty code and the right state hands its code over, then
  // lets that callback be answered. Callbacks without them are answered as failed and the wait
  // goes on. Returns nothing when cancel() came first.
  std::optional<std::string> waitForCode();

  // Ends a waitForCode() that has no code yet; safe from any thread.
  void cancel();

  struct Impl;  // the server's state, private to its source file

 private:
  explicit CallbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
