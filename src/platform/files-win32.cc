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

namespace {

// The C library's error number for what CreateFileW says, as the C runtime's own open gives it.
int errnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// A FILE over `handle`, which it then owns, or null with errno set and the handle closed.
std::FILE* fileOver(UniqueHandle handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags);
  if (fd < 0) return nullptr;
  handle.release();  // the descriptor owns it now
  std::FILE* file = _fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    _close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

std::FILE* openNewFile(const std::string& path) {
  // Others may read, write and remove it while it is open, as on POSIX: the program removes its
  // own files while they are open when it ends at once on a second Ctrl+C, and Windows would
  // refuse that otherwise. The handle is not inherited: a child gets only what it is given.
  UniqueHandle handle(CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    errno = errnoOf(GetLastError());
    return nullptr;
  }
  return fileOver(std::move(handle), _O_BINARY, "wb");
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
  return fileOver(std::move(handle), _O_APPEND | _O_BINARY, "ab");
}

}  // namespace tarnwick::platform
