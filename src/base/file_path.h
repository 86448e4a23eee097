// Paths are UTF-8 text throughout the program (Windows hands the command line over as UTF-16,
// which is converted once). These turn such text into std::filesystem paths and back without
// the narrow code page that Windows would otherwise apply, so that a folder named "Música" or
// "音楽" works there as it does elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick {

inline std::filesystem::path filePath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Removes the file at `path` if it is there; a failure is ignored (the callers tidy up).
inline void removeFileQuietly(std::string_view path) {
  std::error_code ignored;
  std::filesystem::remove(filePath(path), ignored);
}

}  // namespace tarnwick
