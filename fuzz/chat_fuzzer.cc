// The chat's outside input: one message (JSON inside JSON inside JSON), the access answer, and
// a page of the history.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chat/chat_access.h"
#include "chat/chat_export.h"
#include "chat/chat_message.h"
#include "testing/scripted_http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  const std::string body(reinterpret_cast<const char*>(data), size);

  (void)parseChatMessage(body);
  (void)decodeChatHistoryAccess(body);
  (void)decodeLiveChatVars(body);

  testing::ScriptedHttpClient client;
  client.on("", 200, body);
  const ChatHistoryAccess vars{.chatReplayEndpoint = "https://chat.example/chatapi/v1/history",
                               .chatReplayToken = "t"};
  if (auto page = getChatHistoryPage(client, vars, "")) {
    if (*page) {
      for (const std::string& message : (*page)->messages) (void)parseChatMessage(message);
    }
  }
  return 0;
}
