#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace tarnwick::platform {

std::expected<void, MoveError> moveWithoutReplacing(const std::string& from,
                                                    const std::string& to) {
  // A hard link fails atomically when `to` exists; the staging name is then dropped.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  const int error = errno;
  const bool exists = error == EEXIST;
  return std::unexpected(
      MoveError{Error("move " + from + " to " + to + ": " + std::strerror(error)), exists});
}

std::FILE* openNewFile(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

}  // namespace tarnwick::platform
