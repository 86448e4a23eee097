// Reading a small file that someone else may have put in place: a link, a FIFO, a device or a
// huge file where the file should be must neither be followed, nor block, nor fill memory.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace tarnwick::platform {

struct SmallFileError {
  Error error;
  bool missing = false;  // nothing at all exists at the path
};

// The whole content of `file` when it is a regular file of at most `maxBytes` bytes. It is
// opened without following a link in its place and without waiting on a FIFO or a device, and
// the error says why anything else is refused.
std::expected<std::string, SmallFileError> readSmallRegularFile(const std::filesystem::path& file,
                                                                std::size_t maxBytes);

}  // namespace tarnwick::platform
