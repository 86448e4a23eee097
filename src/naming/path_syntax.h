// How paths are spelled on the host system: the only place where Windows and POSIX differ
// for output paths.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick::naming::path_syntax {

// The separator written into paths: '/' on POSIX, '\' on Windows.
char separator();

// True for every character that separates path elements ('/' on POSIX; '/' and '\' on Windows).
bool isSeparator(char c);

// Length of the leading volume name ("C:" or "\\host\share" on Windows; always 0 on POSIX).
std::size_t volumeLength(std::string_view path);

bool isAbsolute(std::string_view path);

}  // namespace tarnwick::naming::path_syntax
