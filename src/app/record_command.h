// The root command's run operation: from a Space address to a finished recording and its
// metadata file.
#pragma once

#include "app/command_outcome.h"
#include "app/settings.h"
#include "base/console.h"

namespace tarnwick {

// Prints every outcome on `console`; returns whether a failure was reported. With an outcome
// file in the settings, it also writes there, at its end, how the recording ended.
CommandOutcome runRecordCommand(const Settings& settings, Console& console);

}  // namespace tarnwick
