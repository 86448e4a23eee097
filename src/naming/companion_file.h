// The files made beside a recording: its sidecar and its chat history. Like the recording
// itself they never replace what is there, and they are never written through a link.
#pragma once

#include <string>

#include "base/console.h"
#include "base/error.h"
#include "platform/files.h"

namespace tarnwick::naming {

// Creates `path` as a new file. When anything is there already (a link included, which is never
// followed), the file takes a fresh stamped name instead (base + "_" + time stamp + extension)
// and a "[*] File exists, using: " line on `console` names it.
Result<platform::NamedFile> createCompanionFile(const std::string& path, Console& console);

}  // namespace tarnwick::naming
