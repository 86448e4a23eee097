// The `list` command's run operation: searching the service for Spaces.
#pragma once

#include "cli/command_outcome.h"

namespace tarnwick {

CommandOutcome runListCommand();

}  // namespace tarnwick
