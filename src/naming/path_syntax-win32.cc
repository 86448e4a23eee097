#include "naming/path_syntax.h"
#include "naming/windows_path_syntax.h"

namespace tarnwick::naming::path_syntax {

char separator() { return '\\'; }

bool isSeparator(char c) { return windows_path_syntax::isSeparator(c); }

std::size_t volumeLength(std::string_view path) { return windows_path_syntax::volumeLength(path); }

bool isAbsolute(std::string_view path) { return windows_path_syntax::isAbsolute(path); }

}  // namespace tarnwick::naming::path_syntax
