// Windows: finding programs with PATHEXT, running them with a command line quoted for the C
// runtime's argument parser (never through cmd.exe), opening addresses with the URL protocol
// handler, and telling whether Explorer started the program.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first: the Toolhelp header needs its types.
#include <tlhelp32.h>

#include <cwchar>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/stop_wait.h"
#include "platform/child_start-win32.h"
#include "platform/executable_search.h"
#include "platform/process.h"
#include "platform/unique_handle-win32.h"
#include "platform/wide_text-win32.h"
#include "platform/windows_command_line.h"
#include "platform/windows_error-win32.h"

namespace tarnwick::platform {
namespace {

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool sameFile(const std::wstring& a, const std::wstring& b) {
  const auto identify = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    const UniqueHandle file(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid() && GetFileInformationByHandle(file.get(), &info) != FALSE;
  };
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return identify(a, first) && identify(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// Looks `name` up on this process's PATH with its PATHEXT extensions.
std::optional<std::wstring> lookPath(const std::wstring& name) {
  windows::ExecutableSearch search;
  search.path = environmentVariable(L"PATH").value_or(L"");
  search.extensions = windows::executableExtensions(environmentVariable(L"PATHEXT"));
  search.searchWorkingDirectory = !environmentVariable(L"NoDefaultCurrentDirectoryInExePath");
  search.isFile = isFile;
  search.sameFile = sameFile;
  return windows::lookPath(name, search);
}

// A copy of `handle` that a child may inherit; invalid when there is nothing to copy.
UniqueHandle inheritableCopy(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return UniqueHandle();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

// The child runAt is waiting for, and whether an interrupt has stopped all children.
std::mutex childMu;
HANDLE runningChild = nullptr;
bool childrenStopped = false;

// Starts `path` with `commandLine`, standard input empty, standard output and error shared with
// this process; only those three handles are inherited. Returns the process handle.
Result<UniqueHandle> startChild(const std::wstring& path, std::wstring commandLine) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!input.valid()) return fail(lastErrorText("open NUL"));
  const UniqueHandle output = inheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
  const UniqueHandle error = inheritableCopy(GetStdHandle(STD_ERROR_HANDLE));

  std::lock_guard guard(childMu);  // a child exists only once it is recorded here
  if (childrenStopped) return fail("fork/exec " + narrow(path) + ": the program is ending");
  auto child =
      startChildWithOnly(path, std::move(commandLine), 0,
                         {.input = input.get(), .output = output.get(), .error = error.get()},
                         "fork/exec " + narrow(path));
  if (!child) return std::unexpected(child.error());
  runningChild = child->process.get();
  return std::move(child->process);
}

// Waits for `process` to end; false when a stop came first. A child asked to stop gets a moment
// to end on its own (Ctrl+C reaches it through the console) before it is ended.
bool waitUnlessStopped(HANDLE process, const std::stop_token& stop) {
  const auto slice = static_cast<DWORD>(kStopCheckInterval.count());
  while (!stop.stop_requested()) {
    // A failed wait is the caller's to report, with the exit code it cannot get.
    if (WaitForSingleObject(process, slice) != WAIT_TIMEOUT) return true;
  }
  if (WaitForSingleObject(process, 2000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  return false;
}

// Runs the program at `path` with `args` and waits for it, or, after a stop request through
// `stop`, for its end.
Result<ExitStatus> runAt(const std::wstring& path, const std::vector<std::string>& args,
                         std::stop_token stop = {}) {
  const std::wstring extension = windows::extensionOf(path);
  if (extension == L".bat" || extension == L".cmd") {
    // Batch files run through cmd.exe, which re-parses the command line as a shell.
    return fail("exec: " + narrow(path) + ": batch files are not run");
  }
  std::vector<std::wstring> wideArgs;
  for (const std::string& arg : args) wideArgs.push_back(widen(arg));
  const auto child = startChild(path, windows::commandLine(path, wideArgs));
  if (!child) return std::unexpected(child.error());

  const bool notStopped = waitUnlessStopped(child->get(), stop);
  const bool waited = WaitForSingleObject(child->get(), 0) == WAIT_OBJECT_0;
  DWORD exitCode = 0;
  const bool gotCode = waited && GetExitCodeProcess(child->get(), &exitCode);
  const std::string waitError = gotCode ? "" : lastErrorText("wait");
  {
    std::lock_guard guard(childMu);
    runningChild = nullptr;  // closed as runAt returns, once no interrupt can reach it here
  }
  if (!notStopped) return fail(narrow(path) + " stopped: the recording was interrupted");
  if (!gotCode) return fail(waitError);
  ExitStatus status;
  status.code = static_cast<int>(exitCode);  // NTSTATUS codes such as 0xC0000005 turn negative
  return status;
}

}  // namespace

std::optional<std::string> findExecutable(const std::string& name) {
  const auto found = lookPath(widen(name));
  if (!found) return std::nullopt;
  return narrow(*found);
}

Result<ExitStatus> runProcess(const std::string& program, const std::vector<std::string>& args,
                              std::stop_token stop) {
  const auto resolved = lookPath(widen(program));
  if (!resolved) return fail("exec: \"" + program + "\": executable file not found in %PATH%");
  return runAt(*resolved, args, stop);
}

Status openBrowser(const std::string& address) {
  // rundll32 from the system directory, never one that PATH or the working directory offers.
  wchar_t systemDirectory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(systemDirectory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return fail(lastErrorText("system directory"));
  }
  const std::wstring rundll32 = std::wstring(systemDirectory, length) + L"\\rundll32.exe";
  auto status = runAt(rundll32, {"url.dll,FileProtocolHandler", address});
  if (!status) return fail(status.error());
  if (!status->success()) return fail("rundll32: exit status " + std::to_string(status->code));
  return {};
}

bool startedFromFileManager() {
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return false;
  // The entry of the process with `id`, if it is still there.
  const auto findProcess = [&snapshot](DWORD id) -> std::optional<PROCESSENTRY32W> {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
      if (entry.th32ProcessID == id) return entry;
    }
    return std::nullopt;
  };
  const auto self = findProcess(GetCurrentProcessId());
  if (!self) return false;
  const auto parent = findProcess(self->th32ParentProcessID);
  return parent && std::wcscmp(parent->szExeFile, L"explorer.exe") == 0;
}

// Ctrl+C and console close events reach every process of the console, ffmpeg among them, so
// the child usually ends by itself (ffmpeg first closing its output); one that has not ended
// two seconds later is terminated.
void stopChildProcesses() {
  UniqueHandle child;
  {
    std::lock_guard guard(childMu);
    childrenStopped = true;
    if (runningChild == nullptr) return;
    // A copy of its own, since runAt closes the handle once its wait ends.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), runningChild, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return;
    }
    child = UniqueHandle(copy);
  }
  if (WaitForSingleObject(child.get(), 2000) == WAIT_TIMEOUT) {
    TerminateProcess(child.get(), ERROR_OPERATION_ABORTED);
    WaitForSingleObject(child.get(), INFINITE);
  }
}

}  // namespace tarnwick::platform
