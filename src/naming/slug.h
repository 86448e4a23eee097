// Turning a Space title into the base of a file name.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::naming {

// A file-name base made of "a"-"z", "0"-"9", "-" and "_" only, at most 200 characters,
// never empty ("space" when nothing usable is left). Bytes that are not valid UTF-8 are
// treated as U+FFFD.
std::string sanitizeFilename(std::string_view name);

}  // namespace tarnwick::naming
