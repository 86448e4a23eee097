/*
 * Recognises the start of a Windows path by looking at its characters alone. volumeLength finds a
 * drive or a share, and isAbsolute builds on its result.
 */
#include "naming/windows_path_syntax.h"

namespace tarnwick::naming::windows_path_syntax {
namespace {

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) return 2;
  // UNC: \\host\share
  if (path.size() >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]) &&
      path[2] != '.') {
    // path[2] is already known to belong to the host.
    std::size_t hostEnd = 3;
    while (hostEnd < path.size() && !isSeparator(path[hostEnd])) ++hostEnd;
    // A share needs at least one character, so "\\host\" has no volume.
    if (hostEnd + 1 < path.size() && !isSeparator(path[hostEnd + 1])) {
      std::size_t shareEnd = hostEnd + 1;
      while (shareEnd < path.size() && !isSeparator(path[shareEnd])) ++shareEnd;
      return shareEnd;
    }
  }
  return 0;
}

bool isAbsolute(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  if (volume == 0) return false;
  // A volume has at least two characters, so path[1] exists.
  if (path[1] != ':') return true;  // UNC
  // "C:rec" and a bare "C:" fail here.
  return path.size() > volume && isSeparator(path[volume]);
}

}  // namespace tarnwick::naming::windows_path_syntax
