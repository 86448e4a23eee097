// A child for the process runner's tests under Wine.
//   probe_child record FILE CODE [ARG...]   writes the ARGs to FILE (UTF-8, each ended by a NUL
//                                           byte) and exits with CODE (decimal or 0x...)
//   probe_child hang FILE                   creates FILE, then waits a minute unless ended
//   probe_child say TEXT CODE               writes TEXT and a line break to standard output and
//                                           to standard error, and exits with CODE
//   probe_child handle VALUE FILE           writes "open" to FILE when VALUE (decimal) is a file
//                                           handle of this process (inherited), else "closed"
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "platform/wide_text-win32.h"

namespace {

bool writeFile(const wchar_t* path, const std::string& content) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == content.size();
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3) return 100;
  const std::wstring mode = args[1];
  if (mode == L"hang") {
    if (!writeFile(args[2], "started")) return 101;
    Sleep(60'000);
    return 0;
  }
  if (mode == L"say" && count >= 4) {
    const std::string line = tarnwick::platform::narrow(args[2]) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
    ExitProcess(static_cast<UINT>(std::wcstoul(args[3], nullptr, 0)));
  }
  if (mode == L"handle" && count >= 4) {
    const auto handle = reinterpret_cast<HANDLE>(std::wcstoull(args[2], nullptr, 10));
    DWORD flags = 0;
    const bool open = GetHandleInformation(handle, &flags) && GetFileType(handle) == FILE_TYPE_DISK;
    return writeFile(args[3], open ? "open" : "closed") ? 0 : 104;
  }
  if (mode != L"record" || count < 4) return 102;
  std::string recorded;
  for (int i = 4; i < count; ++i) recorded += tarnwick::platform::narrow(args[i]) + '\0';
  if (!writeFile(args[2], recorded)) return 103;
  ExitProcess(static_cast<UINT>(std::wcstoul(args[3], nullptr, 0)));
}
