/*
 * Derives the cache folder's path from the environment and does not create it.
 */
#include <cstdlib>
#include <string_view>

#include "platform/cache_folder.h"

namespace tarnwick::platform {

std::optional<std::filesystem::path> programCacheFolder() {
  // An empty or relative value counts as unset and falls through to HOME.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return std::filesystem::path(cache) / "tarnwick";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".cache" / "tarnwick";
  }
  return std::nullopt;
}

}  // namespace tarnwick::platform
