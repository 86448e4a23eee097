/*
 * Converts text and reads the environment by calling each Windows function twice: once to learn
 * the size, once to fill a buffer of that size. The text's length is passed explicitly, so no
 * terminating null is counted or written.
 */
#define WIN32_LEAN_AND_MEAN
#include "platform/wide_text-win32.h"

#include <windows.h>

namespace tarnwick::platform {

std::wstring widen(const std::string& text) {
  // A length of 0 is an error to the conversion call, so empty text returns early.
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  // The first call counts the terminating null, the second does not: "abc" gives 4, then 3, and
  // the resize drops the null.
  value.resize(size);
  return value;
}

}  // namespace tarnwick::platform
