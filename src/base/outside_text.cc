#include "base/outside_text.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace tarnwick {

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = utf8::next(text, pos);
    if (c == utf8::kReplacement && pos == start + 1) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[start]));
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else if (c >= 0x80 && c <= 0x9F) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace tarnwick
