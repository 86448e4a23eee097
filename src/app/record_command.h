// The root command's run operation: from a Space address to a finished recording and its
// metadata file.
#pragma once

#include <string>

#include "app/command_outcome.h"
#include "app/settings.h"
#include "base/error.h"
#include "service/records.h"

namespace tarnwick {

// Prints every outcome on standard output; returns whether a failure was reported.
CommandOutcome runRecordCommand(const Settings& settings);

// Writes `space` as one JSON line to a new file `output` + ".json" (a stamped name when that is
// taken) and, with `sayDone`, prints the closing "Done" line, printing what went wrong instead;
// when the file cannot be created at all, there is no "Done" line. Fails when anything went
// wrong.
CommandOutcome writeMetadataSidecar(const std::string& output, const AudioSpace& space,
                                    bool sayDone = true);

}  // namespace tarnwick
