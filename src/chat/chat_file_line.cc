/*
 * Builds one bounded, escaped line for a chat file and writes it out flushed.
 */
#include "chat/chat_file_line.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "base/outside_text.h"
#include "base/utf8.h"

namespace tarnwick {

std::string chatFileLine(std::string_view prefix, std::string_view chatLine) {
  const std::size_t room =
      kChatFileLineMaxBytes > prefix.size() + 1 ? kChatFileLineMaxBytes - prefix.size() - 1 : 0;
  // Escaping never shrinks text, so what lies past the room can go before it is escaped.
  const std::string_view start = utf8::prefix(chatLine, room);
  std::string text = escapeControlCharacters(start);
  // Either the input was cut before escaping or escaping made it outgrow the room. With an 11-byte
  // prefix the room is 4096 - 11 - 1 = 4084 bytes, and the 6-byte mark leaves 4078 for text.
  if (start.size() < chatLine.size() || text.size() > room) {
    const std::size_t kept =
        room > kChatFileLineCutMark.size() ? room - kChatFileLineCutMark.size() : 0;
    text = std::string(utf8::prefix(text, kept)).append(kChatFileLineCutMark);
  }
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  return line;
}

Status writeChatFileLine(std::FILE* file, std::string_view line, const std::string& path) {
  // Cleared so that a failure that sets no errno reads "failed" and not some earlier cause.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fflush(file) == 0) {
    return {};
  }
  const int cause = errno;
  return fail(fmt::format("write {}: {}", path, cause != 0 ? std::strerror(cause) : "failed"));
}

}  // namespace tarnwick
