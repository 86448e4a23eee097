// Small text helpers shared by the readers of outside text and the messages that name things.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// `text` without the ASCII white space (blank, tab, line breaks, vertical tab, form feed) at
// either end.
constexpr std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The first line of `text`, without its line feed, which is taken off the front of `text` (the
// whole of it when no line feed is left).
constexpr std::string_view takeLine(std::string_view& text) {
  const auto end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

// `c` in lower case when it is an ASCII capital; every other byte as it is. Names of protocols
// (schemes, hosts, header names, file extensions) are compared this way, whatever the locale.
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = asciiLower(c);
  return lower;
}

// Whether `a` and `b` are the same but for the case of ASCII letters.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// `parts` one after the other, `separator` between each two.
inline std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

}  // namespace tarnwick
