// UTF-8 text as the UTF-16 the Windows API takes, and back, and the environment as Windows
// holds it; for the -win32.cc files only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

std::wstring widen(const std::string& text);
std::string narrow(std::wstring_view text);

// The value of an environment variable, or nothing when it is not set.
std::optional<std::wstring> environmentVariable(const wchar_t* name);

}  // namespace tarnwick::platform
