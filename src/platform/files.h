// File operations whose safe form differs between platforms.
#pragma once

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

}  // namespace tarnwick::platform
