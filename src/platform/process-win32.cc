// Windows: finding programs with PATHEXT, running them with a command line quoted for the C
// runtime's argument parser (never through cmd.exe), opening addresses with the URL protocol
// handler, and telling whether Explorer started the program.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first: the Toolhelp header needs its types.
#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/stop_wait.h"
#include "platform/child_start-win32.h"
#include "platform/executable_search.h"
#include "platform/output_lines.h"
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

// How often the waiting thread looks at the child, its pipes and the stop request: a finish of a
// recording waits for every ffmpeg run.
constexpr DWORD kWaitSliceMilliseconds = 10;
static_assert(kWaitSliceMilliseconds <= 50);
// How long a child asked to end may take before it is ended.
constexpr DWORD kEndGraceMilliseconds = 2000;

// The child runAt is waiting for, and whether an interrupt has stopped all children.
std::mutex childMu;
HANDLE runningChild = nullptr;
DWORD runningChildId = 0;
bool runningChildOwnGroup = false;
bool childrenStopped = false;

// A child in a process group of its own gets no Ctrl+C from the console: it is asked to end
// with a Ctrl+Break event to its group, as a terminal would.
void askGroupToEnd(DWORD id, bool ownGroup) {
  if (ownGroup) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id);
}

// A pipe from the child's standard output or error: the child gets its write end, this process
// reads the other one without blocking, line by line.
class ChildPipe {
 public:
  explicit ChildPipe(std::function<void(std::string_view)> handler) : lines_(std::move(handler)) {}

  Status open() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, kPipeBytes)) {
      return fail(lastErrorText("pipe"));
    }
    read_.emplace(read);
    write_.emplace(write);
    // Only the write end goes to the child (and only to it: the start lists its handles).
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return {};
  }

  HANDLE writeEnd() const { return write_ ? write_->get() : nullptr; }
  // Once the child has its copy.
  void closeWriteEnd() { write_.reset(); }

  // Reads what is there, up to the end of what the child wrote.
  void readAvailable() {
    while (read_) {
      DWORD available = 0;
      if (!PeekNamedPipe(read_->get(), nullptr, 0, nullptr, &available, nullptr)) {
        finish();  // the child's end is closed
        return;
      }
      if (available == 0) return;
      char buffer[64 * 1024];
      DWORD got = 0;
      const DWORD wanted = std::min<DWORD>(available, sizeof buffer);
      if (!ReadFile(read_->get(), buffer, wanted, &got, nullptr) || got == 0) {
        finish();
        return;
      }
      lines_.take({buffer, got});
    }
  }

  void finish() {
    read_.reset();
    lines_.end();
  }

 private:
  static constexpr DWORD kPipeBytes = 64 * 1024;

  OutputLines lines_;
  std::optional<UniqueHandle> read_;
  std::optional<UniqueHandle> write_;
};

// What the child's standard output and error are, and whether it leads a process group of its
// own. A null handle leaves the stream the program's own.
struct ChildSetup {
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  bool ownProcessGroup = false;
};

// Starts `path` with `commandLine`, standard input empty, standard output and error shared with
// this process unless `setup` gives them; only those three handles are inherited.
Result<StartedChild> startChild(const std::wstring& path, std::wstring commandLine,
                                const ChildSetup& setup) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!input.valid()) return fail(lastErrorText("open NUL"));
  const UniqueHandle output =
      inheritableCopy(setup.output ? setup.output : GetStdHandle(STD_OUTPUT_HANDLE));
  const UniqueHandle error =
      inheritableCopy(setup.error ? setup.error : GetStdHandle(STD_ERROR_HANDLE));

  std::lock_guard guard(childMu);  // a child exists only once it is recorded here
  if (childrenStopped) return fail("fork/exec " + narrow(path) + ": the program is ending");
  auto child = startChildWithOnly(
      path, std::move(commandLine), setup.ownProcessGroup ? CREATE_NEW_PROCESS_GROUP : 0,
      {.input = input.get(), .output = output.get(), .error = error.get()},
      "fork/exec " + narrow(path));
  if (!child) return std::unexpected(child.error());
  runningChild = child->process.get();
  runningChildId = child->id;
  runningChildOwnGroup = setup.ownProcessGroup;
  return child;
}

// Waits for `process` to end, reading its pipes and taking the caller's turns; false when a stop
// came first. The stop only sets its token, which is looked at every slice. A child asked to
// stop gets a moment to end on its own (Ctrl+C reaches it through the console, or Ctrl+Break
// through its own group) before it is ended.
bool waitUnlessStopped(HANDLE process, DWORD id, const ProcessOptions& options,
                       std::initializer_list<ChildPipe*> pipes) {
  const auto readPipes = [&] {
    for (ChildPipe* pipe : pipes) {
      if (pipe != nullptr) pipe->readAvailable();
    }
  };
  std::optional<ULONGLONG> askedAt;
  while (true) {
    const DWORD woken = WaitForSingleObject(process, kWaitSliceMilliseconds);
    readPipes();
    if (woken != WAIT_TIMEOUT) break;
    if (options.whileWaiting) options.whileWaiting();
    if (!askedAt && options.stop.stop_requested()) {
      askGroupToEnd(id, options.ownProcessGroup);
      askedAt = GetTickCount64();
    }
    if (askedAt && GetTickCount64() - *askedAt > kEndGraceMilliseconds) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, INFINITE);
      break;
    }
  }
  // What it wrote before it ended; a descendant that still holds a pipe holds up nothing.
  readPipes();
  for (ChildPipe* pipe : pipes) {
    if (pipe != nullptr) pipe->finish();
  }
  return !askedAt;
}

// Runs the program at `path` with `args` and waits for it, or, after a stop request through
// `options.stop`, for its end.
Result<ExitStatus> runAt(const std::wstring& path, const std::vector<std::string>& args,
                         const ProcessOptions& options = {}) {
  const std::wstring extension = windows::extensionOf(path);
  if (extension == L".bat" || extension == L".cmd") {
    // Batch files run through cmd.exe, which re-parses the command line as a shell.
    return fail("exec: " + narrow(path) + ": batch files are not run");
  }
  std::vector<std::wstring> wideArgs;
  for (const std::string& arg : args) wideArgs.push_back(widen(arg));

  std::optional<ChildPipe> output;
  std::optional<ChildPipe> error;
  ChildSetup setup{.ownProcessGroup = options.ownProcessGroup};
  if (options.outputLine) {
    output.emplace(options.outputLine);
    if (auto opened = output->open(); !opened) return std::unexpected(opened.error());
    setup.output = output->writeEnd();
  }
  if (options.errorLine) {
    error.emplace(options.errorLine);
    if (auto opened = error->open(); !opened) return std::unexpected(opened.error());
    setup.error = error->writeEnd();
  }
  auto child = startChild(path, windows::commandLine(path, wideArgs), setup);
  if (!child) return std::unexpected(child.error());
  // The child has its copies: the pipes end when it does.
  if (output) output->closeWriteEnd();
  if (error) error->closeWriteEnd();

  const HANDLE process = child->process.get();
  const bool notStopped = waitUnlessStopped(
      process, child->id, options, {output ? &*output : nullptr, error ? &*error : nullptr});
  const bool waited = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  DWORD exitCode = 0;
  const bool gotCode = waited && GetExitCodeProcess(process, &exitCode);
  const std::string waitError = gotCode ? "" : lastErrorText("wait");
  {
    std::lock_guard guard(childMu);
    runningChild = nullptr;  // closed as runAt returns, once no interrupt can reach it here
    runningChildId = 0;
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
                              const ProcessOptions& options) {
  const auto resolved = lookPath(widen(program));
  if (!resolved) return fail("exec: \"" + program + "\": executable file not found in %PATH%");
  return runAt(*resolved, args, options);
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

// Ctrl+C and console close events reach every process of the console, so a child of the
// console's group usually ends by itself (ffmpeg first closing its output); one in a group of its
// own is sent Ctrl+Break. One that has not ended two seconds later is terminated.
void stopChildProcesses() {
  UniqueHandle child;
  {
    std::lock_guard guard(childMu);
    childrenStopped = true;
    if (runningChild == nullptr) return;
    askGroupToEnd(runningChildId, runningChildOwnGroup);
    // A copy of its own, since runAt closes the handle once its wait ends.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), runningChild, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return;
    }
    child = UniqueHandle(copy);
  }
  if (WaitForSingleObject(child.get(), kEndGraceMilliseconds) == WAIT_TIMEOUT) {
    TerminateProcess(child.get(), ERROR_OPERATION_ABORTED);
    WaitForSingleObject(child.get(), INFINITE);
  }
}

}  // namespace tarnwick::platform
