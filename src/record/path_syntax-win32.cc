/*
 * Answers path questions by the Windows rules, passing each to windows_path_syntax except the
 * separator to write, which is a backslash here.
 */
#include "record/path_syntax.h"
#include "record/windows_path_syntax.h"

namespace tarnwick::record::path_syntax {

char separator() { return '\\'; }

bool isSeparator(char c) { return windows_path_syntax::isSeparator(c); }

std::size_t volumeLength(std::string_view path) { return windows_path_syntax::volumeLength(path); }

bool isAbsolute(std::string_view path) { return windows_path_syntax::isAbsolute(path); }

}  // namespace tarnwick::record::path_syntax
