/*
 * Writes each message under one lock, first ending the line an open counter holds where needed.
 */
#include "base/console.h"

namespace tarnwick {

void Console::print(std::string_view text) {
  std::lock_guard guard(lock_);
  if (counterHoldsTheLine_ && !text.empty() && !text.starts_with('\n')) write("\n");
  // An empty text shows nothing, so the counter keeps its line.
  if (!text.empty()) counterHoldsTheLine_ = false;
  write(text);
}

void Console::counter(std::string_view text) {
  std::lock_guard guard(lock_);
  std::string line = "\r";
  line += text;
  write(line);
  counterHoldsTheLine_ = true;
}

void Console::line(std::string_view text) {
  std::string whole(text);
  whole += '\n';
  print(whole);
}

}  // namespace tarnwick
