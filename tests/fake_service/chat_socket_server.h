// The fake chat service's live chat: a WebSocket server over TLS on loopback, one port per Space,
// that checks the client's first frames, pings it, sends scripted events and ends the
// connection the scripted way. Every connection is logged.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_service/fake_service.h"
#include "fake_service/tls_identity.h"

namespace fake {

// One data frame the server sends: a text frame through the WebSocket stream, or, for what no
// well-behaved server sends, its bytes written by hand.
struct LiveFrame {
  std::string payload;
  bool byHand = false;
  bool rsv1 = false;    // by hand: RSV1 set, as if compressed
  bool masked = false;  // by hand: masked, as only clients may
  int opcode = 1;       // by hand: 1 text, 8 close
  bool raw = false;     // by hand: the payload's bytes alone, no frame around them
};

// What one connection does, decided from the upgrade's target.
struct LiveChatPlan {
  bool accept = false;                      // false: the upgrade is answered with 404
  std::vector<std::string> expectedFrames;  // the client's first data frames, exactly
  std::vector<LiveFrame> events;            // sent in order after the check and a ping
  double eventInterval = 0;
  double floodSeconds = 0;  // then floodMessage as fast as the client takes it, this long
  std::string floodMessage;
  // "close", "closeNoStatus", "drop", "reset", "quiet"; "deaf": nothing more is read or sent
  // and nothing is closed, so the client's close frame is never answered (for kDeafSeconds)
  std::string end = "quiet";
  int closeCode = 1000;
  std::string closeReason;
};

inline constexpr auto kDeafSeconds = std::chrono::seconds(60);

class ChatConnectionLog {
 public:
  std::size_t open(std::string spaceId, std::string path);
  void change(std::size_t index, const std::function<void(ChatConnection&)>& edit);
  std::vector<ChatConnection> all() const;
  bool waitForEnded(std::size_t count, double limitSeconds) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ChatConnection> connections_;
};

class ChatSocketServer {
 public:
  using PlanFor = std::function<LiveChatPlan(const std::string& target)>;

  ChatSocketServer(const TlsIdentity& identity, ChatConnectionLog& log);
  ~ChatSocketServer();  // stops serving and joins its threads
  ChatSocketServer(const ChatSocketServer&) = delete;
  ChatSocketServer& operator=(const ChatSocketServer&) = delete;

  // A new loopback port whose connections belong to `spaceId` and follow `planFor`.
  unsigned short listen(std::string spaceId, PlanFor planFor);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fake
