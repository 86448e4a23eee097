/*
 * Reads a small file through a single handle: open the path without following a link, check on the
 * handle that it is an ordinary disk file within the cap, then read it in pieces. Sharing is for
 * reading only, so while the handle is open no one else can open the file for writing or deletion.
 * Each failure goes through refused, and only a missing file or directory sets the missing flag.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>

#include "base/file_path.h"
#include "platform/small_file.h"
#include "platform/unique_handle-win32.h"
#include "platform/windows_error-win32.h"

namespace tarnwick::platform {
namespace {

std::unexpected<SmallFileError> refused(const std::filesystem::path& file, const std::string& why,
                                        bool missing = false) {
  return std::unexpected(SmallFileError{Error(pathText(file) + ": " + why), missing});
}

}  // namespace

std::expected<std::string, SmallFileError> readSmallRegularFile(const std::filesystem::path& file,
                                                                std::size_t maxBytes) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it points to.
  const UniqueHandle handle(
      CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) {
    // Taken at once, before another call can replace the last error.
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
      return refused(file, "no such file", /*missing=*/true);
    return refused(file, "cannot be opened: " + windowsErrorText(code));
  }
  // Turns away pipes and character devices before file information is asked for.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return refused(file, "is not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    return refused(file, "cannot be read: " + windowsErrorText(GetLastError()));
  }
  // The handle is the link itself, so these are its own attributes; any kind of reparse point is
  // refused here.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return refused(file, "is a symbolic link, which is not followed");
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return refused(file, "is not a regular file");
  const auto tooLarge = [&] {
    return refused(file, "is larger than " + std::to_string(maxBytes) + " bytes");
  };
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
  const ULONGLONG size = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) return tooLarge();

  // Read one byte past the cap, in case the file grew since it was measured.
  std::string content(maxBytes + 1, '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so each call asks for at most 1 MiB and the cast cannot cut
    // the number short.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 20));
    if (!ReadFile(handle.get(), content.data() + done, want, &got, nullptr)) {
      return refused(file, "cannot be read: " + windowsErrorText(GetLastError()));
    }
    if (got == 0) break;
    done += got;
  }
  if (done > maxBytes) return tooLarge();
  content.resize(done);
  return content;
}

}  // namespace tarnwick::platform
