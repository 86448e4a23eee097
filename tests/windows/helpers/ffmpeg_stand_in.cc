// ffmpeg.exe for the tests under Wine: runs the Linux ffmpeg (TARNWICK_TEST_FFMPEG, else
// /usr/bin/ffmpeg) with the arguments it was given, Windows paths turned into Unix ones, in
// the same working folder, and exits with that program's status.
//
// Wine does not pass a Linux child's exit status on to a Windows parent, so a shell runs the
// program and writes its status to a file, which this program waits for.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/wide_text-win32.h"
#include "platform/windows_command_line.h"

namespace {

using tarnwick::platform::narrow;
using tarnwick::platform::widen;

// Wine's own conversions, which kernel32 exports under Wine only.
using ToUnix = char*(CDECL*)(const wchar_t*);
using ToWindows = wchar_t*(CDECL*)(const char*);

template <typename Function>
Function wineFunction(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Wine maps only paths whose folders exist; a missing folder's name is kept as it is, for
// ffmpeg to report.
std::optional<std::string> unixPath(const std::wstring& path) {
  static const auto toUnix = wineFunction<ToUnix>("wine_get_unix_file_name");
  wchar_t full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
  if (toUnix == nullptr || length == 0 || length >= MAX_PATH * 4) return std::nullopt;
  std::wstring folder = full;
  std::wstring name;
  if (const auto slash = folder.find_last_of(L"\\/"); slash != std::wstring::npos) {
    name = folder.substr(slash + 1);
    folder.resize(slash + 1);
  }
  char* converted = toUnix(folder.c_str());
  if (converted == nullptr) return std::nullopt;
  std::string result = converted;
  HeapFree(GetProcessHeap(), 0, converted);
  if (!result.ends_with('/')) result += '/';
  return result + narrow(name);
}

std::wstring windowsPath(const char* path) {
  static const auto toWindows = wineFunction<ToWindows>("wine_get_dos_file_name");
  wchar_t* converted = toWindows != nullptr ? toWindows(path) : nullptr;
  if (converted == nullptr) return {};
  std::wstring result = converted;
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

// A drive path, or one with a backslash in it: ffmpeg's options and stream names have neither.
bool looksLikePath(const std::wstring& arg) {
  const bool drive = arg.size() >= 3 && arg[1] == L':' && (arg[2] == L'\\' || arg[2] == L'/');
  return drive || arg.find(L'\\') != std::wstring::npos;
}

int fail(const char* what) {
  std::fprintf(stderr, "ffmpeg stand-in: %s\n", what);
  return 120;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return fail("no command line");

  wchar_t folder[MAX_PATH];
  wchar_t statusName[MAX_PATH];
  if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"ffm", 0, statusName) == 0) {
    return fail("no temporary file");
  }
  DeleteFileW(statusName);  // the shell makes it when the program has ended
  const auto statusFile = unixPath(statusName);
  const auto workingFolder = unixPath(L".");
  const std::wstring shell = windowsPath("/bin/sh");
  if (!statusFile || !workingFolder || shell.empty()) return fail("not running under Wine");

  const char* target = std::getenv("TARNWICK_TEST_FFMPEG");
  std::vector<std::wstring> shellArgs = {
      L"-c",
      L"s=$2; cd \"$1\" && shift 2 && \"$@\"; echo $? >\"$s.new\"; mv \"$s.new\" \"$s\"",
      L"sh",
      widen(*workingFolder),
      widen(*statusFile),
      widen(target != nullptr && *target != '\0' ? target : "/usr/bin/ffmpeg")};
  for (int i = 1; i < count; ++i) {
    const std::wstring arg = args[i];
    const auto mapped = looksLikePath(arg) ? unixPath(arg) : std::nullopt;
    shellArgs.push_back(mapped ? widen(*mapped) : arg);
  }
  std::wstring commandLine = tarnwick::platform::windows::commandLine(shell, shellArgs);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(shell.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return fail("cannot start /bin/sh");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // Ten minutes at most: longer than any test's ffmpeg run.
  for (int waited = 0; waited < 30'000; ++waited) {
    std::ifstream status(statusName);
    int code = 0;
    if (status >> code) {
      status.close();
      DeleteFileW(statusName);
      return code;
    }
    Sleep(20);
  }
  return fail("the Linux program never ended");
}
