/*
 * Names a running process by its id and creation time, read through a query-only handle; an id
 * that cannot be opened or whose process has ended gives nothing.
 */
#include "platform/process_identity.h"
#include "platform/unique_handle-win32.h"

namespace tarnwick::platform {

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

std::optional<ProcessIdentity> processIdentity(long pid) {
  if (pid <= 0) return std::nullopt;
  UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return std::nullopt;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so the exit code
  // decides.
  if (GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  std::uint64_t start = 0;
  if (GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
    start = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }
  return ProcessIdentity{.pid = pid, .startTime = start};
}

}  // namespace tarnwick::platform
