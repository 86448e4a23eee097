// A program that starts another in its own console, as cmd.exe does, and tells what that one
// did to the console. For the tests under Wine, run in a pseudo-terminal (Wine's console then
// takes Ctrl+C typed into it to every program of the console). Copied as explorer.exe, it is
// the file manager that a double click, a shortcut or the Run box start programs from.
//
//   console_parent RESULT OUTPUT STREAMS LOOK_WHEN PROGRAM [ARG...]
//
// Sets the console's input code page to 437 and its output code page to 850 (two different
// ones, so that a swap shows), then runs PROGRAM with the ARGs, its standard output and error
// going to the file OUTPUT and its standard input the console (STREAMS "console") or empty
// (STREAMS "files", as the watch starts a recording). Once OUTPUT holds the text LOOK_WHEN
// (unless it is empty) it reads the code pages the program runs with. It ignores Ctrl+C itself.
// When PROGRAM has ended, RESULT gets one line:
//   exit=CODE during=INPUT/OUTPUT after=INPUT/OUTPUT
// with "during=-" when LOOK_WHEN was empty or never came.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/wide_text-win32.h"
#include "platform/windows_command_line.h"

namespace {

using tarnwick::platform::narrow;

BOOL WINAPI ignoreInterrupts(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

std::string codePages() {
  return std::to_string(GetConsoleCP()) + "/" + std::to_string(GetConsoleOutputCP());
}

bool fileHolds(const std::wstring& path, const std::string& text) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return content.find(text) != std::string::npos;
}

HANDLE openInheritable(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 6) return 100;
  const std::wstring result = args[1];
  const std::wstring output = args[2];
  const bool consoleInput = std::wstring(args[3]) == L"console";
  const std::string lookWhen = narrow(args[4]);
  const std::wstring program = args[5];
  std::vector<std::wstring> programArgs(args + 6, args + count);

  SetConsoleCtrlHandler(ignoreInterrupts, TRUE);
  if (!SetConsoleCP(437) || !SetConsoleOutputCP(850)) return 101;
  const HANDLE written = openInheritable(output.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE input = consoleInput
                           ? openInheritable(L"CONIN$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)
                           : openInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  if (written == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) return 102;

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = written;
  startup.hStdError = written;
  PROCESS_INFORMATION child{};
  std::wstring commandLine = tarnwick::platform::windows::commandLine(program, programArgs);
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &child)) {
    return 103;
  }

  std::string during = "-";
  if (!lookWhen.empty()) {
    while (WaitForSingleObject(child.hProcess, 50) == WAIT_TIMEOUT) {
      if (fileHolds(output, lookWhen)) {
        during = codePages();
        break;
      }
    }
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  std::ofstream(std::filesystem::path(result), std::ios::binary)
      << "exit=" << code << " during=" << during << " after=" << codePages() << "\n";
  return 0;
}
