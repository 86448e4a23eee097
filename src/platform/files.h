// File operations whose safe form differs between platforms.
#pragma once

#include <cstdio>
#include <string>

#include "base/error.h"

namespace tarnwick::platform {

// Moves the file `from` to `to` unless something exists at `to`; then nothing moves and the
// error says so (`alreadyExists` is set). Never replaces an entry, even one that appears while
// the move runs.
struct MoveError {
  Error error;
  bool alreadyExists = false;
};
std::expected<void, MoveError> moveWithoutReplacing(const std::string& from, const std::string& to);

// Creates `path` for binary writing only if nothing exists there yet, as fopen's "wbx" mode
// does (which the Windows C runtime lacks). On failure returns null with errno set: EEXIST
// when the name is taken.
std::FILE* openNewFile(const std::string& path);

}  // namespace tarnwick::platform
