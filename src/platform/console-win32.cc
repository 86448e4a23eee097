#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/console.h"
#include "platform/wide_text-win32.h"

namespace tarnwick::platform {

void useUtf8Console() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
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
