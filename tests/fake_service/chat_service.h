// The fake chat service: the chat access answers (in the documented form and in the service's
// form of today), the paged chat history, and the live chat WebSocket server of each Space.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "fake_service/chat_socket_server.h"
#include "fake_service/fake_service.h"
#include "fake_service/https_server.h"

namespace fake {

class ChatService {
 public:
  // `host` is the HTTPS server's "localhost:PORT", which also serves the chat history.
  ChatService(std::string host, const TlsIdentity& identity);

  void addSpace(const std::string& spaceId, const ChatScript& script);
  // The access and history requests; nothing for any other request.
  std::optional<HttpAnswer> answer(const LoggedRequest& request);

  const ChatConnectionLog& connections() const { return log_; }

 private:
  struct SpaceChat {
    ChatScript script;
    unsigned short port = 0;
    int accessRequests = 0;
  };

  HttpAnswer access(const LoggedRequest& request);
  HttpAnswer history(const LoggedRequest& request);
  LiveChatPlan planFor(const std::string& spaceId, const std::string& target) const;
  const SpaceChat* spaceOfToken(const std::string& token, std::string_view prefix,
                                std::string* spaceId) const;

  const std::string host_;
  mutable std::mutex mutex_;
  std::map<std::string, SpaceChat> spaces_;
  ChatConnectionLog log_;
  ChatSocketServer sockets_;  // last: its sessions use the members above
};

// The chat token the stream status hands out for a Space.
std::string chatTokenOf(const std::string& spaceId);

}  // namespace fake
