#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The C runtime's own file descriptors.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/wide_text-win32.h"

namespace tarnwick::platform {

std::expected<void, MoveError> moveWithoutReplacing(const std::string& from,
                                                    const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD code = GetLastError();
  const bool exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
  return std::unexpected(MoveError{
      Error("move " + from + " to " + to + ": Windows error " + std::to_string(code)), exists});
}

std::FILE* openNewFile(const std::string& path) {
  const int fd =
      _wopen(widen(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    _close(fd);
    errno = error;
  }
  return file;
}

}  // namespace tarnwick::platform
