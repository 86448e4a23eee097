/*
 * Turns what a user typed or saved into bare screen names, refusing anything else with an error.
 * screenName is the one check; the other two functions pass each candidate through it and stop at
 * the first refusal, so a caller gets a whole list or an error. File bytes are first brought to
 * UTF-8, then cut into lines and trimmed. Letter case is kept in the results and ignored just when
 * duplicates are looked for.
 */
#include "watch/screen_names.h"

#include <algorithm>
#include <set>

#include "base/outside_text.h"
#include "base/text.h"
#include "base/utf8.h"

namespace tarnwick::watch {
namespace {

constexpr std::size_t kScreenNameMaxLength = 15;

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The UTF-16 text after a byte order mark, as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8OfUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  const auto unitAt = [&](std::size_t i) -> char32_t {
    const auto high = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    const auto low = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    return static_cast<char32_t>(high << 8 | low);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t next = unitAt(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        i += 2;
      }
    }
    utf8::append(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
  }
  return out;
}

}  // namespace

Result<std::string> screenName(std::string_view name) {
  const std::string_view trimmed = trim(name);
  // One "@" goes at most, so "@@host" keeps one and fails the character check.
  std::string_view bare = trimmed.starts_with('@') ? trimmed.substr(1) : trimmed;
  if (bare.empty() || bare.size() > kScreenNameMaxLength ||
      !std::ranges::all_of(bare, isNameCharacter)) {
    return fail("not a screen name: \"" + escapeControlCharacters(name) + "\"");
  }
  return std::string(bare);
}

Result<std::vector<std::string>> screenNamesOfFile(std::string_view bytes) {
  std::string decoded;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    // decoded is declared outside this block because bytes, and the lines cut from it, go on
    // pointing into it.
    decoded = utf8OfUtf16(bytes.substr(2), bytes.starts_with("\xFE"));
    bytes = decoded;
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  }
  std::string_view text = bytes;
  std::vector<std::string> names;
  int number = 0;
  while (!text.empty()) {
    const std::string_view line = trim(takeLine(text));
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line an editor shows.
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    auto name = screenName(line);
    if (!name) return fail(Error::wrap("line " + std::to_string(number) + ": ", name.error()));
    names.push_back(std::move(*name));
  }
  return names;
}

Result<std::vector<std::string>> distinctScreenNames(const std::vector<std::string>& names) {
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  for (const std::string& given : names) {
    auto name = screenName(given);
    if (!name) return fail(name.error());
    if (seen.insert(asciiLowerCase(*name)).second) distinct.push_back(std::move(*name));
  }
  return distinct;
}

}  // namespace tarnwick::watch
