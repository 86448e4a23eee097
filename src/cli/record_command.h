// The root command's run operation: from a Space address to a finished recording and its
// metadata file.
#pragma once

#include <string>

#include "base/error.h"
#include "service/records.h"

namespace tarnwick {

void runRecordCommand();

// Writes `space` as one JSON line to `output` + ".json", printing what went wrong; false when
// the file could not be created at all.
bool writeMetadataSidecar(const std::string& output, const AudioSpace& space);

}  // namespace tarnwick
