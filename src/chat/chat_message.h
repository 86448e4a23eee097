// Turning one chat event of the chat service into one line of the chat files.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The chat line of one raw chat event: "<sender>: <text>" for a chat text or a heart with text,
// "* <sender> joined" / "* <sender> left" for a presence notice, "" for anything else (including
// every malformed input). Pure: reads nothing but its argument.
std::string parseChatMessage(std::string_view rawMsg);

}  // namespace tarnwick
