// File operations whose safe form differs between platforms.
#pragma once

#include <cstdio>
#include <memory>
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

// An open file that closes itself, and the path it was opened at.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct NamedFile {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::string path;
};

// Creates `path` for binary writing only if nothing exists there yet, as fopen's "wbx" mode
// does (which the Windows C runtime lacks). On failure returns null with errno set: EEXIST
// when the name is taken.
std::FILE* openNewFile(const std::string& path);

// Opens the regular file `path` for appending, creating it when missing, but never through a
// link and never anything that is not a regular file: what the program appends to stays its
// own file. On failure returns null with errno set (ELOOP for a link).
std::FILE* openForAppending(const std::string& path);

}  // namespace tarnwick::platform
