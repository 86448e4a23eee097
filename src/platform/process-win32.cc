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
#include <cwctype>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/executable_search.h"
#include "platform/output_lines.h"
#include "platform/process.h"
#include "platform/unique_handle-win32.h"
#include "platform/wide_text-win32.h"
#include "platform/windows_command_line.h"

namespace tarnwick::platform {
namespace {

std::string systemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  return text.empty() ? "Windows error " + std::to_string(code) : narrow(text);
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool sameFile(const std::wstring& a, const std::wstring& b) {
  const auto identify = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return ok != FALSE;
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

HANDLE inheritableCopy(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

void closeAll(const std::vector<HANDLE>& handles) {
  for (HANDLE handle : handles) CloseHandle(handle);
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
      return fail("pipe: " + systemErrorText(GetLastError()));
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
// this process unless `setup` gives them; only those three handles are inherited. Returns the
// process handle.
Result<HANDLE> startChild(const std::wstring& path, std::wstring commandLine,
                          const ChildSetup& setup) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) {
    return fail("open NUL: " + systemErrorText(GetLastError()));
  }
  HANDLE output = inheritableCopy(setup.output ? setup.output : GetStdHandle(STD_OUTPUT_HANDLE));
  HANDLE error = inheritableCopy(setup.error ? setup.error : GetStdHandle(STD_ERROR_HANDLE));
  std::vector<HANDLE> handles = {input};
  if (output != nullptr) handles.push_back(output);
  if (error != nullptr) handles.push_back(error);

  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listBuffer(listSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &listSize)) {
    const DWORD code = GetLastError();
    closeAll(handles);
    return fail("start " + narrow(path) + ": " + systemErrorText(code));
  }
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
    const DWORD code = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    closeAll(handles);
    return fail("start " + narrow(path) + ": " + systemErrorText(code));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  const DWORD flags =
      EXTENDED_STARTUPINFO_PRESENT | (setup.ownProcessGroup ? CREATE_NEW_PROCESS_GROUP : 0);
  std::lock_guard guard(childMu);  // a child exists only once it is recorded here
  BOOL started = FALSE;
  DWORD startError = ERROR_OPERATION_ABORTED;
  if (!childrenStopped) {
    started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                             nullptr, nullptr, &startup.StartupInfo, &process);
    startError = GetLastError();
  }
  DeleteProcThreadAttributeList(attributes);
  closeAll(handles);
  if (childrenStopped) return fail("fork/exec " + narrow(path) + ": the program is ending");
  if (!started) return fail("fork/exec " + narrow(path) + ": " + systemErrorText(startError));
  CloseHandle(process.hThread);
  runningChild = process.hProcess;
  runningChildId = process.dwProcessId;
  runningChildOwnGroup = setup.ownProcessGroup;
  return process.hProcess;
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
  auto started = startChild(path, windows::commandLine(path, wideArgs), setup);
  if (!started) return std::unexpected(started.error());
  const UniqueHandle child(*started);
  DWORD id = 0;
  {
    std::lock_guard guard(childMu);
    id = runningChildId;
  }
  // The child has its copies: the pipes end when it does.
  if (output) output->closeWriteEnd();
  if (error) error->closeWriteEnd();

  const bool notStopped = waitUnlessStopped(
      child.get(), id, options, {output ? &*output : nullptr, error ? &*error : nullptr});
  const bool waited = WaitForSingleObject(child.get(), 0) == WAIT_OBJECT_0;
  DWORD exitCode = 0;
  const bool gotCode = waited && GetExitCodeProcess(child.get(), &exitCode);
  const DWORD waitError = GetLastError();
  {
    std::lock_guard guard(childMu);
    runningChild = nullptr;
    runningChildId = 0;
  }
  if (!notStopped) return fail(narrow(path) + " stopped: the recording was interrupted");
  if (!gotCode) return fail("wait: " + systemErrorText(waitError));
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
    return fail("system directory: " + systemErrorText(GetLastError()));
  }
  const std::wstring rundll32 = std::wstring(systemDirectory, length) + L"\\rundll32.exe";
  auto status = runAt(rundll32, {"url.dll,FileProtocolHandler", address});
  if (!status) return fail(status.error());
  if (!status->success()) return fail("rundll32: exit status " + std::to_string(status->code));
  return {};
}

bool startedFromFileManager() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  // The entry of the process with `id`, if it is still there.
  const auto findProcess = [snapshot](DWORD id) -> std::optional<PROCESSENTRY32W> {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == id) return entry;
    }
    return std::nullopt;
  };
  bool explorer = false;
  if (const auto self = findProcess(GetCurrentProcessId())) {
    if (const auto parent = findProcess(self->th32ParentProcessID)) {
      explorer = std::wcscmp(parent->szExeFile, L"explorer.exe") == 0;
    }
  }
  CloseHandle(snapshot);
  return explorer;
}

// Ctrl+C and console close events reach every process of the console, so a child of the
// console's group usually ends by itself (ffmpeg first closing its output); one in a group of its
// own is sent Ctrl+Break. One that has not ended two seconds later is terminated.
void stopChildProcesses() {
  HANDLE child = nullptr;
  {
    std::lock_guard guard(childMu);
    childrenStopped = true;
    if (runningChild == nullptr) return;
    askGroupToEnd(runningChildId, runningChildOwnGroup);
    // A copy of its own, since runAt closes the handle once its wait ends.
    if (!DuplicateHandle(GetCurrentProcess(), runningChild, GetCurrentProcess(), &child, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return;
    }
  }
  if (WaitForSingleObject(child, kEndGraceMilliseconds) == WAIT_TIMEOUT) {
    TerminateProcess(child, ERROR_OPERATION_ABORTED);
    WaitForSingleObject(child, INFINITE);
  }
  CloseHandle(child);
}

}  // namespace tarnwick::platform
