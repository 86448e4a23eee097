// The one text of a Windows error code, for the -win32.cc files.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::platform {

// The system's message for `code` (a DWORD) and the code itself: "Access is denied (Windows
// error 5)"; the code alone when the system has no message for it.
std::string windowsErrorText(unsigned long code);

// `what`, ": " and the text of the calling thread's last error (GetLastError).
std::string lastErrorText(std::string_view what);

}  // namespace tarnwick::platform
