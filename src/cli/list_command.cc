#include "cli/list_command.h"

#include "base/console.h"

namespace tarnwick {

// The Space search is not built yet; say so rather than pretend to search.
CommandOutcome runListCommand() {
  console::line("[-] Space search is not available yet");
  return CommandOutcome::kFailed;
}

}  // namespace tarnwick
