// Saving a Space's chat history as a text file beside its recording, page by page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "chat/chat_access.h"
#include "service/http_client.h"

namespace tarnwick {

// One page of the chat history: each message as the undecoded bytes of one JSON value.
struct chatData {
  std::vector<std::string> messages;
  std::string cursor;  // where the next page starts; empty on the last page
};

// The access record with the history address in chatReplayEndpoint.
Result<chatVars> getChatTokens(HttpClient& client, const ServiceEndpoints& endpoints,
                               std::string_view chatToken);

// One page from `cursor` ("" for the first); none when the history holds nothing more (503).
Result<std::optional<chatData>> getChatData(HttpClient& client, const chatVars& vars,
                                            const std::string& cursor);

// The history file of a recording: the output path less its last four characters plus ".txt"
// (so "talk.m4a" gives "talk.txt"). It never names the recording itself: an output ending in
// ".txt" gets "<base>_chat.txt" instead.
std::string chatHistoryPath(const std::string& outputFile);

// Writes every chat line of the history to chatHistoryPath(outputFile), emptying the file
// first, and prints the count. Lines written before a failure stay in the file.
Status exportChat(HttpClient& client, const ServiceEndpoints& endpoints, std::string_view chatToken,
                  const std::string& outputFile);

// The export as the end of a live recording runs it: without a chat token it says so and
// skips; a failed export is reported on one line, so that a missing chat file is explained.
void exportChatWhenOffered(HttpClient& client, const ServiceEndpoints& endpoints,
                           std::string_view chatToken, const std::string& outputFile);

}  // namespace tarnwick
