// The program's own messages. Every message goes to standard output whole, under one lock,
// and is flushed at once, because background tasks print while the recorder does.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/outside_text.h"

namespace tarnwick::console {

// Prints `text` exactly as given (no line feed added). While a counter holds the line, a line
// feed goes first unless `text` starts with one, so that no message runs into the counter.
void print(std::string_view text);

// Shows a progress counter ("[+] Downloaded: 3/10"): it replaces the counter on the current
// line and holds the line open until the next message.
void counter(std::string_view text);

// Prints `text` followed by a line feed.
void line(std::string_view text);

namespace detail {
// Text arguments of a message carry outside text (titles, states, addresses, error texts), so
// their control characters are shown escaped; other arguments pass unchanged.
template <typename T>
decltype(auto) shown(T&& value) {
  if constexpr (std::is_convertible_v<const std::remove_cvref_t<T>&, std::string_view>) {
    return escapeControlCharacters(std::string_view(value));
  } else {
    return std::forward<T>(value);
  }
}
template <typename T>
using Shown = decltype(shown(std::declval<T>()));
}  // namespace detail

// Prints the formatted message. The format is the program's own text and printed as written;
// every text argument is printed through escapeControlCharacters.
template <typename... Args>
void printf(fmt::format_string<detail::Shown<Args>...> format, Args&&... args) {
  print(fmt::vformat(format, fmt::make_format_args(detail::shown(std::forward<Args>(args))...)));
}

}  // namespace tarnwick::console
