// Starting a Windows child that inherits its three standard handles and no other handle of this
// process (an open recording, a socket, a lock), for the -win32.cc files only.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/unique_handle-win32.h"

namespace tarnwick::platform {

struct ChildStandardHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;  // nullptr: none
  HANDLE error = nullptr;   // may be `output`
};

struct StartedChild {
  UniqueHandle process;
  DWORD id = 0;
};

// Runs CreateProcessW for `path` with `commandLine` and `creationFlags`; `handles` must be
// inheritable, and only they are inherited. A failure reads "`failureContext`: <Windows error>".
Result<StartedChild> startChildWithOnly(const std::wstring& path, std::wstring commandLine,
                                        DWORD creationFlags, const ChildStandardHandles& handles,
                                        const std::string& failureContext);

}  // namespace tarnwick::platform
