// The files made beside a recording: its sidecar and its chat history. Like the recording
// itself they never replace what is there, and they are never written through a link.
#pragma once

#include <string>
#include <string_view>

#include "base/console.h"
#include "base/error.h"
#include "platform/files.h"

namespace tarnwick::naming {

// Creates `path` as a new file. When anything is there already (a link included, which is never
// followed), the file takes a fresh stamped name instead (base + "_" + time stamp + extension)
// and a "[*] File exists, using: " line on `console` names it.
Result<platform::NamedFile> createCompanionFile(const std::string& path, Console& console);

// The metadata sidecar of the recording at `output`: `output` + ".json", or, when that is
// taken, `output` + "." + time stamp + ".json". Either way its name starts with the recording's
// full name, so that the two stay a pair.
std::string sidecarPath(const std::string& output);
std::string stampedSidecarPath(const std::string& output, std::string_view stamp);

// Creates the sidecar of `output` as a new file, as createCompanionFile does, under the names
// above.
Result<platform::NamedFile> createSidecarFile(const std::string& output, Console& console);

}  // namespace tarnwick::naming
