/*
 * Gets the values a live chat connection needs, connects and authenticates with them, then writes
 * parsed chat messages to the chat file until something ends the run. getLiveChatTokens has to
 * come first, because it fills in the server from which connect builds its addresses. connect
 * hands back the socket together with the frames that its address expects, so listenLiveChat sends
 * them without knowing which address accepted. A failure before the first read is returned as an
 * error; a later one becomes a console line and a LiveChatEnd that is not normal.
 */
#include "chat/live_chat.h"

#include <fmt/format.h>

#include "base/json_writer.h"
#include "chat/chat_message.h"
#include "chat/chat_socket.h"
#include "chat/live_chat_file.h"
#include "chat/size_text.h"

namespace tarnwick {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Frames the client sends: the documented live address takes one authentication message; the
// service's newer chatnow address takes a token frame and a join frame, each with its payload
// as JSON text.
std::vector<std::string> liveAuthFrames(const LiveChatVars& vars) {
  // The payload is a nested object here, not JSON text as in frameWithTextPayload, and the frame
  // ends in a newline that the chatnow frames lack.
  JsonWriter w;
  w.beginObject();
  w.key("kind");
  w.integer(3);
  w.key("payload");
  w.beginObject();
  w.key("access_token");
  w.string(vars.accessToken);
  w.key("auth_token");
  w.string(vars.authToken);
  w.key("participant_index");
  w.string(vars.participantIndex);
  w.key("room_id");
  w.string(vars.roomID);
  w.endObject();
  w.endObject();
  return {w.text() + "\n"};
}

// Takes `payload` as finished JSON text and stores it as a string value, so the receiver has to
// parse it a second time.
std::string frameWithTextPayload(int kind, const std::string& payload) {
  JsonWriter w;
  w.beginObject();
  w.key("kind");
  w.integer(kind);
  w.key("payload");
  w.string(payload);
  w.endObject();
  return w.text();
}

// The join frame is nested three deep: the room object becomes the text in "body", and that object
// becomes the text payload of the outer frame. The token frame comes first in the list, and
// listenLiveChat sends in list order.
std::vector<std::string> chatnowAuthFrames(const LiveChatVars& vars) {
  JsonWriter token;
  token.beginObject();
  token.key("access_token");
  token.string(vars.accessToken);
  token.endObject();
  JsonWriter room;
  room.beginObject();
  room.key("room");
  room.string(vars.roomID);
  room.endObject();
  JsonWriter join;
  join.beginObject();
  join.key("kind");
  join.integer(1);
  join.key("body");
  join.string(room.text());
  join.endObject();
  return {frameWithTextPayload(3, token.text()), frameWithTextPayload(2, join.text())};
}

// Null for a code without a name here; closeErrorText then leaves the parentheses out.
const char* closeCodeName(int code) {
  switch (code) {
    case 1000:
      return "normal";
    case 1001:
      return "going away";
    case 1002:
      return "protocol error";
    case 1003:
      return "unsupported data";
    case 1005:
      return "no status";
    case 1006:
      return "abnormal closure";
    case 1007:
      return "invalid payload data";
    case 1008:
      return "policy violation";
    case 1009:
      return "message too big";
    case 1010:
      return "mandatory extension missing";
    case 1011:
      return "internal server error";
    case 1015:
      return "TLS handshake error";
    default:
      return nullptr;
  }
}

// Connects to the live address, or, when that one declines the upgrade, to the chatnow one.
Result<std::pair<std::unique_ptr<ChatSocket>, std::vector<std::string>>> connect(
    const LiveChatVars& vars, const LiveChatLimits& limits, std::stop_token stop) {
  // `stop` is copied, not moved, since the second dial needs it too. Each dial gets the full
  // handshake limit, so with the default 10 s the two together may take about 20 s.
  auto socket = ChatSocket::dial(liveChatAddress(vars.server, "live"), limits.handshake,
                                 limits.caBundle, limits.messages, stop);
  if (socket) return std::pair{std::move(*socket), liveAuthFrames(vars)};
  // Only a declined upgrade leads to the second address. A timeout, a failed lookup or a TLS error
  // is returned at once.
  if (!socket.error().upgradeDeclined) return std::unexpected(socket.error().error);
  socket = ChatSocket::dial(liveChatAddress(vars.server, "chatnow"), limits.handshake,
                            limits.caBundle, limits.messages, stop);
  if (!socket) return std::unexpected(socket.error().error);
  return std::pair{std::move(*socket), chatnowAuthFrames(vars)};
}

// The report of a read that ended the live chat; "" for a normal close: 1000, or 1001 ("going
// away"), which the service sends when the Space ends.
std::string endReport(const SocketRead& read, std::chrono::milliseconds quiet) {
  // An empty result also makes listenLiveChat count the end as normal, so any new kind that should
  // be reported needs its own case. Message and Dropped are handled before this is called.
  switch (read.kind) {
    case SocketRead::Kind::Closed:
      if (read.closeCode == 1000 || read.closeCode == 1001) return {};
      return "WebSocket error: " + closeErrorText(read.closeCode, read.closeReason);
    case SocketRead::Kind::Failed:
      return "Live chat ended: " + read.failure;
    case SocketRead::Kind::TimedOut:
      // 30000 ms reads as "30 s" and 1500 ms as "1.5 s".
      return fmt::format("Live chat ended: no chat message for {:g} s",
                         std::chrono::duration<double>(quiet).count());
    default:
      return {};
  }
}

}  // namespace

Result<LiveChatVars> getLiveChatTokens(HttpClient& client, const ServiceEndpoints& endpoints,
                                       std::string_view chatToken) {
  auto answer = client.send(chatAccessRequest(endpoints, chatToken));
  if (!answer) return std::unexpected(answer.error());
  auto vars = decodeChatAnswer(*answer, decodeLiveChatVars);
  if (!vars) return vars;
  auto server = liveChatServer(vars->endpoint);
  if (!server) return std::unexpected(server.error());
  vars->server = std::move(*server);
  return vars;
}

// Code 1008 with the reason "bad token" gives "websocket: close 1008 (policy violation): bad
// token"; code 4000 without a reason gives just "websocket: close 4000".
std::string closeErrorText(int code, std::string_view reason) {
  std::string text = fmt::format("websocket: close {}", code);
  if (const char* name = closeCodeName(code)) text += fmt::format(" ({})", name);
  if (!reason.empty()) text += fmt::format(": {}", reason);
  return text;
}

Result<LiveChatEnd> listenLiveChat(const LiveChatVars& vars, const std::string& chatFile,
                                   std::stop_token stop, const LiveChatLimits& limits,
                                   Console& console) {
  auto connection = connect(vars, limits, stop);
  if (!connection) return fail(Error::wrap("websocket dial failed: ", connection.error()));
  // These names refer into `connection`, which therefore has to live as long as the loop reads;
  // its end drops the socket.
  auto& [socket, authFrames] = *connection;
  for (const std::string& frame : authFrames) {
    // Each frame gets a fresh deadline rather than a share of one.
    if (auto sent = socket->sendText(frame, SteadyClock::now() + limits.handshake); !sent) {
      return fail(Error::wrap("auth send failed: ", sent.error()));
    }
  }
  // Opened only after the frames are sent, so a failed dial or authentication does not leave a
  // new, empty chat file behind.
  auto file =
      LiveChatFile::open(chatFile, {.maxBytes = limits.fileBytes, .diskSpace = limits.diskSpace});
  if (!file) return fail(Error::wrap("failed to open chat file: ", file.error()));

  LiveChatEnd end;
  std::string why;  // what ended the chat, when that is worth a report
  while (!stop.stop_requested()) {
    // The quiet limit starts anew with each read, so dropped messages and those that yield no line
    // also keep the chat going.
    const SocketRead read = socket->read(limits.quiet);
    if (read.kind == SocketRead::Kind::Dropped) {
      ++end.dropped;
      continue;
    }
    if (read.kind != SocketRead::Kind::Message) {
      // A stop of the recording ends the chat too, and that is no news.
      if (!stop.stop_requested()) why = endReport(read, limits.quiet);
      break;
    }
    const std::string line = parseChatMessage(read.message);
    if (line.empty()) continue;
    // The file takes nothing more after a failed append, so reading on would be pointless.
    if (auto written = file->append(line); !written) {
      why = "Live chat capture stopped: " + written.error().message();
      break;
    }
    ++end.entries;
  }
  // Dropped messages alone do not make an end abnormal; they are only counted and reported.
  end.normal = why.empty();
  if (end.dropped > 0) {
    console.printf("[!] Live chat dropped {} message{} larger than {}\n", end.dropped,
                   end.dropped == 1 ? "" : "s", sizeText(limits.messages.kept));
  }
  if (!why.empty()) console.printf("[!] {}\n", why);
  return end;
}

}  // namespace tarnwick
