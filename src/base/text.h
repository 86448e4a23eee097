// Small text helpers shared by the readers of outside text.
#pragma once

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

}  // namespace tarnwick
