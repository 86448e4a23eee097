/*
 * Writes console text by its length, so it needs no terminating null.
 */
#include "base/terminal_console.h"

#include <cstdio>

namespace tarnwick {

void TerminalConsole::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tarnwick
