#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "platform/child_start-win32.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/windows_error-win32.h"

namespace tarnwick::platform {
namespace {

using AttributeList = std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>;

// The attribute list that names the handles a child inherits; it points into `handles`, which
// must outlive it. False, with the thread's last error set, when it cannot be made.
class HandleList {
 public:
  bool init(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    list_.reset(list);
    return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_.get(); }

 private:
  std::vector<unsigned char> buffer_;
  std::unique_ptr<AttributeList, decltype(&DeleteProcThreadAttributeList)> list_{
      nullptr, &DeleteProcThreadAttributeList};
};

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

Result<StartedChild> startChildWithOnly(const std::wstring& path, std::wstring commandLine,
                                        DWORD creationFlags, const ChildStandardHandles& handles,
                                        const std::string& failureContext) {
  // Each handle once: the list refuses a repeated one (output and error are often the same).
  std::vector<HANDLE> inherited;
  for (HANDLE handle : {handles.input, handles.output, handles.error}) {
    if (usable(handle) && std::ranges::find(inherited, handle) == inherited.end()) {
      inherited.push_back(handle);
    }
  }
  HandleList list;
  if (!inherited.empty() && !list.init(inherited)) return fail(lastErrorText(failureContext));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.input;
  startup.StartupInfo.hStdOutput = handles.output;
  startup.StartupInfo.hStdError = handles.error;
  startup.lpAttributeList = list.get();
  PROCESS_INFORMATION process{};
  // Without a list nothing may be inherited at all.
  const BOOL inherit = inherited.empty() ? FALSE : TRUE;
  const DWORD flags = creationFlags | (inherited.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT);
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, inherit, flags, nullptr,
                      nullptr, &startup.StartupInfo, &process)) {
    return fail(lastErrorText(failureContext));
  }
  const UniqueHandle thread(process.hThread);
  return StartedChild{.process = UniqueHandle(process.hProcess), .id = process.dwProcessId};
}

}  // namespace tarnwick::platform
