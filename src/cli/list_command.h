// The `list` command's run operation: searching the service for Spaces.
#pragma once

namespace tarnwick {

void runListCommand();

}  // namespace tarnwick
