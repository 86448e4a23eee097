// What a command hands back to the entry: whether it reported a failure to the user, so that
// the process can end with a status that scripts can test.
#pragma once

namespace tarnwick {

enum class CommandOutcome { kSucceeded, kFailed };

// The process exit status for a finished run: 1 when a failure was reported, else 0.
constexpr int exitStatusOf(CommandOutcome outcome) {
  return outcome == CommandOutcome::kFailed ? 1 : 0;
}

}  // namespace tarnwick
