// The program's own messages. Every message goes to standard output whole, under one lock,
// and is flushed at once, because background tasks print while the recorder does.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace tarnwick::console {

// Prints `text` exactly as given (no line feed added).
void print(std::string_view text);

// Prints `text` followed by a line feed.
void line(std::string_view text);

template <typename... Args>
void printf(fmt::format_string<Args...> format, Args&&... args) {
  print(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tarnwick::console
