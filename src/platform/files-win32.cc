#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

}  // namespace tarnwick::platform
