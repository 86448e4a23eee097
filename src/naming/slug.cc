#include "naming/slug.h"

#include <cstddef>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"
#include "naming/transliteration_table.h"

namespace tarnwick::naming {
namespace {

constexpr std::size_t kMaxLength = 200;

// Characters given a meaning of their own before romanisation.
std::optional<std::string_view> substitution(char32_t c) {
  switch (c) {
    case U'&':
      return "and";
    case U'@':
      return "at";
    case U'"':
    case U'\'':
    case U'\u2019':  // right single quotation mark
      return "";
    case U'\u2012':  // figure dash
    case U'\u2013':  // en dash
    case U'\u2014':  // em dash
    case U'\u2015':  // horizontal bar
      return "-";
    default:
      return std::nullopt;
  }
}

// Substitutes, then romanises: ASCII stays, U+0080..U+FFFF become their table entry,
// everything above is dropped. Bytes that are not UTF-8 read as U+FFFD, which has no entry.
std::string toAscii(std::string_view name) {
  std::string ascii;
  ascii.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = utf8::next(name, pos);
    if (auto text = substitution(c)) {
      ascii += *text;
    } else if (c < 0x80) {
      ascii += static_cast<char>(c);
    } else {
      ascii += transliteration(c);
    }
  }
  return ascii;
}

bool isKept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Lower-cases, turns every other character into "-" and collapses runs of "-".
std::string toSlugCharacters(std::string_view ascii) {
  std::string slug;
  slug.reserve(ascii.size());
  for (char c : ascii) {
    c = asciiLower(c);
    if (!isKept(c)) c = '-';
    if (c == '-' && !slug.empty() && slug.back() == '-') continue;
    slug += c;
  }
  return slug;
}

std::string_view trimDashesAndUnderscores(std::string_view text) {
  const auto first = text.find_first_not_of("-_");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of("-_") - first + 1);
}

}  // namespace

std::string sanitizeFilename(std::string_view name) {
  const std::string slug = toSlugCharacters(toAscii(name));
  std::string_view trimmed = trimDashesAndUnderscores(slug);
  // A cut may leave a "-" at the end; it stays.
  trimmed = trimmed.substr(0, kMaxLength);
  if (trimmed.empty()) return "space";
  return std::string(trimmed);
}

}  // namespace tarnwick::naming
