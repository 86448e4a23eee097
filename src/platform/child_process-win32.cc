// Windows: children started with CreateProcessW in a new process group, their output appended to
// an inheritable log handle (with NUL as input, the only handles they inherit), interrupted with a
// Ctrl+Break event to that group.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/child_start-win32.h"
#include "platform/files.h"
#include "platform/unique_handle-win32.h"
#include "platform/wide_text-win32.h"
#include "platform/windows_command_line.h"
#include "platform/windows_error-win32.h"

namespace tarnwick::platform {
namespace {

class WindowsChildProcess final : public ChildProcess {
 public:
  WindowsChildProcess(UniqueHandle process, DWORD id) : process_(std::move(process)), id_(id) {}

  std::optional<ExitStatus> exitStatus() override {
    if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) code = 127;
    return ExitStatus{.code = static_cast<int>(code)};
  }

  void interrupt() override { GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id_); }

  long id() const override { return static_cast<long>(id_); }

 private:
  UniqueHandle process_;
  DWORD id_;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> startChildProcess(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        const std::string& logFile) {
  SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                  .lpSecurityDescriptor = nullptr,
                                  .bInheritHandle = TRUE};
  // As every file beside a recording, never through a link nor as anything but a plain file;
  // the child inherits a duplicate of its handle.
  std::FILE* opened = openForAppending(logFile);
  if (opened == nullptr) {
    return fail("cannot open the log " + logFile + ": " + std::strerror(errno));
  }
  HANDLE duplicate = nullptr;
  const BOOL duplicated = DuplicateHandle(
      GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(opened))),
      GetCurrentProcess(), &duplicate, 0, /*bInheritHandle=*/TRUE, DUPLICATE_SAME_ACCESS);
  std::fclose(opened);
  if (!duplicated) return fail(lastErrorText("cannot open the log " + logFile));
  UniqueHandle log(duplicate);
  UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input.valid()) return fail(lastErrorText("cannot open NUL"));

  std::vector<std::wstring> wideArgs;
  for (const std::string& arg : args) wideArgs.push_back(widen(arg));
  const std::wstring path = widen(program);
  // A group of its own: the console's Ctrl+C reaches only the watch, which passes it on.
  auto started = startChildWithOnly(path, windows::commandLine(path, wideArgs),
                                    CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                                    {.input = input.get(), .output = log.get(), .error = log.get()},
                                    "cannot start " + program);
  if (!started) return std::unexpected(started.error());
  return std::make_unique<WindowsChildProcess>(std::move(started->process), started->id);
}

Result<std::string> ownExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return fail(lastErrorText("cannot find the program's own file"));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return narrow(path);
}

}  // namespace tarnwick::platform
