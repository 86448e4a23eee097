/*
 * Derives the cache folder's path from LOCALAPPDATA and does not create it.
 */
#include "platform/cache_folder.h"
#include "platform/wide_text-win32.h"

namespace tarnwick::platform {

std::optional<std::filesystem::path> programCacheFolder() {
  const std::optional<std::wstring> local = environmentVariable(L"LOCALAPPDATA");
  // A relative value would tie the cache to the working directory.
  if (!local || local->empty() || !std::filesystem::path(*local).is_absolute()) {
    return std::nullopt;
  }
  return std::filesystem::path(*local) / L"Tarnwick";
}

}  // namespace tarnwick::platform
