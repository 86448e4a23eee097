/*
 * Turns Windows error codes into one-line text: the system's message without its ending, then the
 * number, or the number alone when the system has no message.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cwctype>

#include "platform/wide_text-win32.h"
#include "platform/windows_error-win32.h"

namespace tarnwick::platform {

std::string windowsErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = length > 0 ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  // Messages end in a full stop and a line break.
  while (!message.empty() && (std::iswspace(message.back()) || message.back() == L'.')) {
    message.pop_back();
  }
  const std::string number = "Windows error " + std::to_string(code);
  return message.empty() ? number : narrow(message) + " (" + number + ")";
}

std::string lastErrorText(std::string_view what) {
  // Read before the strings are built, which could change it.
  const DWORD code = GetLastError();
  return std::string(what) + ": " + windowsErrorText(code);
}

}  // namespace tarnwick::platform
