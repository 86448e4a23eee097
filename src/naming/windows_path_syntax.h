// Windows path spelling (drive letters, UNC shares, both separators), kept free of Windows
// headers so that it is tested everywhere; path_syntax-win32.cc uses it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick::naming::windows_path_syntax {

bool isSeparator(char c);  // '\' or '/'

// Length of the leading "C:" or "\\host\share"; 0 when there is none.
std::size_t volumeLength(std::string_view path);

// A UNC path, or a drive letter followed by a separator.
bool isAbsolute(std::string_view path);

}  // namespace tarnwick::naming::windows_path_syntax
