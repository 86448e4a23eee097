// Saving a Space's chat history as a text file beside its recording, page by page.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "chat/chat_access.h"
#include "platform/files.h"
#include "service/http_client.h"

namespace tarnwick {

// One page of the chat history: each message as the undecoded bytes of one JSON value.
struct ChatHistoryPage {
  std::vector<std::string> messages;
  std::string cursor;  // where the next page starts; empty on the last page
};

// The access record with the history address in chatReplayEndpoint; an error when that address
// is not https.
Result<ChatHistoryAccess> getChatHistoryAccess(HttpClient& client,
                                               const ServiceEndpoints& endpoints,
                                               std::string_view chatToken);

// One page from `cursor` ("" for the first); none when the history holds nothing more (503).
Result<std::optional<ChatHistoryPage>> getChatHistoryPage(HttpClient& client,
                                                          const ChatHistoryAccess& vars,
                                                          const std::string& cursor);

// Makes the history file once the chat access has worked; the caller decides where, and what
// happens when the name is taken.
using ChatHistoryFileMaker = std::function<Result<platform::NamedFile>()>;

// Bounds of one export, so that a history without end (a new cursor on every page, or the same
// one again) cannot keep the program from ending or fill the disk.
struct ChatExportLimits {
  // 500,000 messages at 100 a page: far more than the chat of any Space.
  int pages = 5'000;
  // The cap of the live chat file, for the same reason: about half a million lines.
  std::uint64_t fileBytes = 64 * 1024 * 1024;
  // The user waits for the export after the recording; at the service's usual pace a page
  // takes well under a second, so this covers hundreds of pages.
  std::chrono::milliseconds time = std::chrono::seconds(90);
};

// Writes every chat line of the history to the file `makeFile` makes, and prints the count on
// `console`. Lines written before a failure stay in the file. A history that reaches one of
// `limits`, hands out a cursor it gave before, or is stopped through `stop` (whose requests
// `client` ends) after its file was made, is cut short there with one "[!] " line. A failed
// write ends the export with an error.
Status exportChat(HttpClient& client, const ServiceEndpoints& endpoints, std::string_view chatToken,
                  const ChatHistoryFileMaker& makeFile, Console& console,
                  const ChatExportLimits& limits = {}, std::stop_token stop = {});

// The export as the end of a live recording runs it: without a chat token it says so and
// skips; a failed export is reported on one line, so that a missing chat file is explained. A
// stop (before the export or during it) is said as one, not as a failure.
void exportChatWhenOffered(HttpClient& client, const ServiceEndpoints& endpoints,
                           std::string_view chatToken, const ChatHistoryFileMaker& makeFile,
                           Console& console, std::stop_token stop = {});

// Says that the chat history was not exported because the recording was stopped.
void sayChatHistoryStopped(Console& console);

}  // namespace tarnwick
