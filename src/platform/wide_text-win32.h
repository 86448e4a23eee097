// UTF-8 text as the UTF-16 the Windows API takes, and back; for the -win32.cc files only.
#pragma once

#include <string>

namespace tarnwick::platform {

std::wstring widen(const std::string& text);
std::string utf8Of(const std::wstring& text);

}  // namespace tarnwick::platform
