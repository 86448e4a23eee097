#include <fcntl.h>
#include <sys/stat.h>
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

namespace {
// A FILE over `fd`, or null with `fd` closed and errno kept.
std::FILE* fileOver(int fd, const char* mode) {
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}
}  // namespace

std::FILE* openNewFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? nullptr : fileOver(fd, "wb");
}

std::FILE* openForAppending(const std::string& path) {
  // O_NOFOLLOW refuses a link; O_NONBLOCK keeps a FIFO planted at the name from blocking the
  // open, and the check below refuses it.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);  // ordinary blocking writes from here on
  return fileOver(fd, "ab");
}

}  // namespace tarnwick::platform
