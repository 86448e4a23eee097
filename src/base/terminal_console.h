// The console of a run: the program's standard output. The entry makes the one instance.
#pragma once

#include "base/console.h"

namespace tarnwick {

class TerminalConsole final : public Console {
 protected:
  // Flushed after every piece, so that a message is on the terminal before anything else runs.
  // A standard output that fails (a closed pipe, a full disk) only silences the console.
  void write(std::string_view text) override;
};

}  // namespace tarnwick
