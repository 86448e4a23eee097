// The metadata file beside a recording: the Space's record as one line of JSON.
#pragma once

#include <string>

#include "base/console.h"
#include "service/records.h"

namespace tarnwick {

// What became of a sidecar.
struct SidecarWritten {
  std::string path;     // where it went; "" when it could not be created
  std::string failure;  // the last "[-] " line said about it, without the mark; "" when none
};

// Writes `space` as one JSON line to a new file `output` + ".json" (`output` + "." + stamp +
// ".json" when that is taken; see naming::createSidecarFile), saying on `console` what went
// wrong, if anything.
SidecarWritten writeMetadataSidecar(const std::string& output, const AudioSpace& space,
                                    Console& console);

}  // namespace tarnwick
