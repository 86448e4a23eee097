// Small text helpers shared by the readers of outside text.
#pragma once

#include <algorithm>
#include <string_view>

namespace tarnwick {

// `text` without the ASCII white space (blank, tab, line breaks, vertical tab, form feed) at
// either end.
constexpr std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Whether `a` and `b` are the same text when ASCII letters compare case-blind (header names,
// host names).
constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  constexpr auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace tarnwick
