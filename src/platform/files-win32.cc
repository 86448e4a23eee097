#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// The C runtime's own file descriptors.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/unique_handle-win32.h"
#include "platform/wide_text-win32.h"
#include "platform/windows_error-win32.h"

namespace tarnwick::platform {

std::expected<void, MoveError> moveWithoutReplacing(const std::string& from,
                                                    const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD code = GetLastError();
  const bool exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
  return std::unexpected(
      MoveError{Error("move " + from + " to " + to + ": " + windowsErrorText(code)), exists});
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

std::FILE* openForAppending(const std::string& path) {
  // A reparse point (a symbolic link or a junction) is opened as itself, so that it can be
  // refused instead of followed.
  UniqueHandle handle(CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!handle.valid()) {
    errno = EACCES;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plainFile =
      GetFileInformationByHandle(handle.get(), &info) != FALSE &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
      GetFileType(handle.get()) == FILE_TYPE_DISK;
  if (!plainFile) {
    errno = ELOOP;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_APPEND | _O_BINARY);
  if (fd < 0) return nullptr;
  handle.release();  // the descriptor owns it now
  std::FILE* file = _fdopen(fd, "ab");
  if (file == nullptr) {
    const int error = errno;
    _close(fd);
    errno = error;
  }
  return file;
}

}  // namespace tarnwick::platform
