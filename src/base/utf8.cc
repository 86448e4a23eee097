/*
 * Decodes, checks, cuts and encodes UTF-8. The decoding rules live in next() alone; valid() and
 * prefix() walk a text through it, so they agree on where each character ends.
 */
#include "base/utf8.h"

namespace tarnwick::utf8 {

// `pos` must be below text.size(), as the first byte is read unchecked. Bytes E2 82 AC give 0x2,
// then 0x82, then 0x20AC, each continuation adding six bits.
char32_t next(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  // C0 and C1 could start only overlong forms, and F5 upwards only values past 0x10FFFF, so
  // neither range is a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char continuation = byte(pos + i);
    if ((continuation & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    c = (c << 6) | (continuation & 0x3F);
  }
  // The lead byte alone does not rule out an overlong form: E0 80 80 decodes to 0, below the
  // minimum of 0x800.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return c;
}

bool valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // A real U+FFFD takes three bytes; a bad byte yields it after one.
    if (next(text, pos) == kReplacement && pos == start + 1) return false;
  }
  return true;
}

std::string_view prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t cut = 0;
  // `pos` stays inside the text, which is longer than maxBytes here. With "a" and a three-byte
  // character cut to 3 bytes, `cut` goes 0, 1 and stays there, as the next position is 4.
  for (std::size_t pos = 0; pos <= maxBytes;) {
    cut = pos;
    next(text, pos);
  }
  return text.substr(0, cut);
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace tarnwick::utf8
