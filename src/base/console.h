// The program's own messages. The command that runs makes them go through one Console, which it
// hands down to every part that speaks to the user. Every message goes out whole, under one lock,
// and is flushed at once, because background tasks print while the recorder does.
#pragma once

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/outside_text.h"

namespace tarnwick {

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

class Console {
 public:
  Console() = default;
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Prints `text` exactly as given (no line feed added). While a counter holds the line, a line
  // feed goes first unless `text` starts with one, so that no message runs into the counter.
  void print(std::string_view text);

  // Shows a progress counter ("[+] Downloaded: 3/10"): it replaces the counter on the current
  // line and holds the line open until the next message.
  void counter(std::string_view text);

  // Prints `text` followed by a line feed.
  void line(std::string_view text);

  // Prints the formatted message. The format is the program's own text and printed as written;
  // every text argument is printed through escapeControlCharacters.
  template <typename... Args>
  void printf(fmt::format_string<detail::Shown<Args>...> format, Args&&... args) {
    print(fmt::vformat(format, fmt::make_format_args(detail::shown(std::forward<Args>(args))...)));
  }

 protected:
  // Puts `text` where the console shows it, at once. Called under the console's lock, one piece
  // at a time. What cannot be written is dropped: a reader that went away must not stop the
  // program.
  virtual void write(std::string_view text) = 0;

 private:
  std::mutex lock_;
  bool counterHoldsTheLine_ = false;  // guarded by lock_
};

// A console that shows nothing, for work whose messages nobody is to see.
class QuietConsole final : public Console {
 protected:
  void write(std::string_view) override {}
};

}  // namespace tarnwick
