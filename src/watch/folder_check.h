// Whether the watch can record into a folder now: it is there, a file can be made in it, and it
// has room for a recording. Looked at before every poll, so that a watch that cannot record
// says so and ends rather than fail every Space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::watch {

// What keeps recordings out of `folder` ("the folder ... is gone", "cannot write in ...",
// "only 12.0 MB free in ..."), or nothing when it is fine.
std::optional<std::string> folderProblem(const std::string& folder, std::uintmax_t spaceNeeded);

}  // namespace tarnwick::watch
