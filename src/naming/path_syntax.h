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

// The most a file name (one path element) may hold, in the units of nameLength: 255 bytes on
// the usual POSIX file systems, 255 UTF-16 units on Windows.
inline constexpr std::size_t kMaxNameLength = 255;

// The length of the file name `name` (UTF-8) in the units the system limits it in: bytes on
// POSIX, UTF-16 units on Windows.
std::size_t nameLength(std::string_view name);

}  // namespace tarnwick::naming::path_syntax
