// Where the program keeps what it can always learn again (the service's query ids): the user's
// cache folder, which the user may empty at any time.
#pragma once

#include <filesystem>
#include <optional>

namespace tarnwick::platform {

// $XDG_CACHE_HOME/tarnwick when XDG_CACHE_HOME is an absolute path, else $HOME/.cache/tarnwick;
// %LOCALAPPDATA%\Tarnwick on Windows. Nothing when the environment names no such folder.
std::optional<std::filesystem::path> programCacheFolder();

}  // namespace tarnwick::platform
