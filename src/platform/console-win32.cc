#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <atomic>
#include <cstdlib>

#include "platform/console.h"
#include "platform/wide_text-win32.h"

namespace tarnwick::platform {
namespace {

// The code pages the console had before the program changed them; written before any thread
// starts, read by whichever way out comes first.
UINT inputCodePageFound = 0;
UINT outputCodePageFound = 0;
std::atomic<bool> codePagesChanged{false};

bool isConsole(DWORD standardStream) {
  const HANDLE handle = GetStdHandle(standardStream);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// First in line to be registered, so last in line to be called: reached only when no
// subscription took the event, and the system's default handler, which ends the process at
// once, comes next.
BOOL WINAPI restoreBeforeDefaultEnd(DWORD) {
  restoreConsole();
  return FALSE;
}

}  // namespace

void useUtf8Console() {
  // A program whose streams all go elsewhere (a recording the watch started, writing to its log)
  // leaves the console it shares alone: it could outlive the one that set the code pages, and
  // would then set them back to UTF-8.
  if (!isConsole(STD_INPUT_HANDLE) && !isConsole(STD_OUTPUT_HANDLE) &&
      !isConsole(STD_ERROR_HANDLE)) {
    return;
  }
  inputCodePageFound = GetConsoleCP();
  outputCodePageFound = GetConsoleOutputCP();
  if (inputCodePageFound == 0 || outputCodePageFound == 0) return;
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  codePagesChanged = true;
  std::atexit(restoreConsole);
  SetConsoleCtrlHandler(restoreBeforeDefaultEnd, TRUE);
}

void restoreConsole() {
  if (!codePagesChanged.exchange(false)) return;
  SetConsoleCP(inputCodePageFound);
  SetConsoleOutputCP(outputCodePageFound);
}

// argv holds the arguments in the ANSI code page, which loses characters outside it; the wide
// command line has them all.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace tarnwick::platform
