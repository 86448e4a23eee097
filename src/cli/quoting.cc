/*
 * Renders words for messages with hidden characters made visible. Text is decoded one character at
 * a time, and each is copied, backslash-escaped or written as a hex number. Bytes that are not
 * UTF-8 are kept apart from real characters throughout, by the valid mark that decodeAt sets.
 * backquoteList prefers the raw word and turns to quoteText when back quotes could not hold it.
 */
#include "cli/quoting.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace tarnwick::cli {
namespace {

struct Character {
  char32_t code;
  std::size_t length;
  bool valid;
};

Character decodeAt(std::string_view text, std::size_t pos) {
  std::size_t next = pos;
  const char32_t code = utf8::next(text, next);
  const std::size_t length = next - pos;
  // A stray byte decodes as the replacement character with a length of one.
  if (code == utf8::kReplacement && length == 1) {
    // Keeps the raw byte as the code, so that quoteText can print its value. A real U+FFFD in the
    // text is three bytes long and does not come here.
    return {static_cast<unsigned char>(text[pos]), 1, false};
  }
  return {code, length, true};
}

// Characters that show as themselves. Blanks other than U+0020, format characters, private
// use and non-characters are written as escapes, so nothing invisible hides in a message.
bool isPrintable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c <= 0xA0) return false;
  if (c == 0xAD || c == 0x1680 || c == 0x180E || c == 0x3000 || c == 0xFEFF) return false;
  if (c >= 0x2000 && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202F) return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  // Matches the last two code points of each plane, such as U+FFFF and U+1FFFE.
  if ((c & 0xFFFE) == 0xFFFE) return false;
  if (c >= 0xF0000) return false;
  return true;
}

void appendEscaped(std::string& out, char32_t c, char quote) {
  // Only the quote in use is escaped: an apostrophe stays plain inside double quotes, and a double
  // quote inside single ones.
  if (c == static_cast<char32_t>(quote) || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
    return;
  }
  if (isPrintable(c)) {
    utf8::append(out, c);
    return;
  }
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
  } else if (c < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
  }
}

bool canBackquote(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Character ch = decodeAt(text, pos);
    pos += ch.length;
    if (!ch.valid || ch.code == 0xFEFF) return false;
    if (ch.length > 1) continue;
    // Nothing can be escaped between back quotes, so a back quote or a control character other
    // than tab rules the word out.
    if ((ch.code < ' ' && ch.code != '\t') || ch.code == '`' || ch.code == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const Character ch = decodeAt(text, pos);
    if (ch.valid) {
      appendEscaped(out, ch.code, '"');
    } else {
      // A stray byte must bypass appendEscaped, which would take 0xE9 for the letter U+00E9 and
      // print it as valid text.
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(ch.code));
    }
    pos += ch.length;
  }
  out += '"';
  return out;
}

std::string quoteCharacter(std::string_view text) {
  std::string out = "'";
  // Empty text has no character to decode and gives just the two quotes.
  if (!text.empty()) appendEscaped(out, decodeAt(text, 0).code, '\'');
  out += '\'';
  return out;
}

std::string backquoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += canBackquote(words[i]) ? "`" + words[i] + "`" : quoteText(words[i]);
  }
  out += ']';
  return out;
}

}  // namespace tarnwick::cli
