// The one way a chat line becomes a line of a chat file (the live chat file and the history).
// Names and texts come from whoever writes in the chat, so nothing in them may start a line of
// its own, act on a terminal that shows the file, or make a line without end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

// The longest line a chat file holds, prefix and line feed included.
inline constexpr std::size_t kChatFileLineMaxBytes = 4096;
// What ends a line that was cut to fit.
inline constexpr std::string_view kChatFileLineCutMark = " [cut]";

// `prefix` (a time stamp, or nothing), then `chatLine` with every control character (CR and LF
// among them) and every stray byte escaped as the terminal shows them, then "\n". A line longer
// than kChatFileLineMaxBytes is cut on a character boundary and ends in kChatFileLineCutMark.
std::string chatFileLine(std::string_view prefix, std::string_view chatLine);

// Writes `line` to `file` and flushes it, so that a later failure keeps it; an error names
// `path` and the cause.
Status writeChatFileLine(std::FILE* file, std::string_view line, const std::string& path);

}  // namespace tarnwick
