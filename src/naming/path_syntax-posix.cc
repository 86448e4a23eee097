/*
 * Answers the path questions by POSIX rules, where a path is plain bytes and a leading '/' alone
 * makes it absolute.
 */
#include "naming/path_syntax.h"

namespace tarnwick::naming::path_syntax {

char separator() { return '/'; }

bool isSeparator(char c) { return c == '/'; }

std::size_t volumeLength(std::string_view) { return 0; }

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::size_t nameLength(std::string_view name) { return name.size(); }

}  // namespace tarnwick::naming::path_syntax
