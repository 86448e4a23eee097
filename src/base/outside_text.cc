/*
 * Makes foreign text fit to show by decoding it one character at a time and replacing the unwanted
 * ones with escapes, and cuts long text at a character boundary.
 */
#include "base/outside_text.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace tarnwick {
namespace {

// Characters that change the order or the visibility of what follows them.
bool isFormatCharacter(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = utf8::next(text, pos);
    // A replacement character that used up one byte stands for a malformed byte. A real U+FFFD
    // takes three bytes and is copied below.
    if (c == utf8::kReplacement && pos == start + 1) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[start]));
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else if ((c >= 0x80 && c <= 0x9F) || isFormatCharacter(c)) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string shortenedForTerminal(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // The limit covers the kept text alone; the note comes on top of it.
  return fmt::format("{}... ({} bytes in all)", utf8::prefix(text, maxBytes), text.size());
}

}  // namespace tarnwick
