/*
 * Passes the path questions on to windows_path_syntax and measures file names itself by decoding
 * their UTF-8.
 */
#include "base/utf8.h"
#include "naming/path_syntax.h"
#include "naming/windows_path_syntax.h"

namespace tarnwick::naming::path_syntax {

char separator() { return '\\'; }

bool isSeparator(char c) { return windows_path_syntax::isSeparator(c); }

std::size_t volumeLength(std::string_view path) { return windows_path_syntax::volumeLength(path); }

bool isAbsolute(std::string_view path) { return windows_path_syntax::isAbsolute(path); }

std::size_t nameLength(std::string_view name) {
  std::size_t units = 0;
  // Code points above U+FFFF need a surrogate pair, so U+1F3A4 counts 2; utf8::next moves `at`
  // forward.
  for (std::size_t at = 0; at < name.size();) units += utf8::next(name, at) > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace tarnwick::naming::path_syntax
