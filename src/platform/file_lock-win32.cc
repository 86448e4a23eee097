#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/unique_handle-win32.h"
#include "platform/wide_text-win32.h"
#include "platform/windows_error-win32.h"

namespace tarnwick::platform {
namespace {

// The lock covers one byte far past any note, so that the note stays readable to others while
// the lock is held (Windows locks forbid reading what they cover).
constexpr DWORD kLockedOffsetHigh = 1;

std::string errorOf(const std::string& path, const char* what, DWORD code) {
  return path + ": " + what + ": " + windowsErrorText(code);
}

OVERLAPPED lockedByte() {
  OVERLAPPED at{};
  at.OffsetHigh = kLockedOffsetHigh;
  return at;
}

bool lockByte(HANDLE handle, DWORD flags) {
  OVERLAPPED at = lockedByte();
  return LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

// Closing a handle frees its locks only "when the system can", so a lock is let go of at once.
void unlockByte(HANDLE handle) {
  OVERLAPPED at = lockedByte();
  UnlockFileEx(handle, 0, 1, 0, &at);
}

// Everyone may read, write and remove the file while it is open: the lock, not the sharing
// mode, says who holds it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A plain file at `path`; a link (a reparse point) is opened as itself and refused.
Result<UniqueHandle> openPlainFile(const std::string& path, DWORD access, DWORD disposition) {
  UniqueHandle handle(CreateFileW(widen(path).c_str(), access, kShareAll, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return fail(errorOf(path, "cannot open the lock file", GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plain =
      GetFileType(handle.get()) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(handle.get(), &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  if (!plain) return fail(path + ": the lock file is not a plain file");
  return handle;
}

}  // namespace

struct FileLock::Held {
  explicit Held(UniqueHandle file) : handle(std::move(file)) {}
  ~Held() {
    if (locked) unlockByte(handle.get());
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  UniqueHandle handle;
  bool locked = false;
};

FileLock::FileLock(std::string path, std::unique_ptr<Held> held)
    : path_(std::move(path)), held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

Result<std::optional<FileLock>> FileLock::tryTake(const std::string& path, std::string_view note) {
  auto handle = openPlainFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (!handle) return std::unexpected(handle.error());
  auto held = std::make_unique<Held>(std::move(*handle));
  if (!lockByte(held->handle.get(), LOCKFILE_EXCLUSIVE_LOCK)) {
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
    return fail(errorOf(path, "cannot lock", code));
  }
  held->locked = true;
  DWORD written = 0;
  if (SetFilePointer(held->handle.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !SetEndOfFile(held->handle.get()) ||
      !WriteFile(held->handle.get(), note.data(), static_cast<DWORD>(note.size()), &written,
                 nullptr) ||
      written != note.size()) {
    return fail(errorOf(path, "cannot write the lock file", GetLastError()));
  }
  return std::optional<FileLock>(FileLock(path, std::move(held)));
}

Result<bool> FileLock::isHeld(const std::string& path) {
  if (GetFileAttributesW(widen(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
  }
  auto handle = openPlainFile(path, GENERIC_READ, OPEN_EXISTING);
  if (!handle) return std::unexpected(handle.error());
  const UniqueHandle file = std::move(*handle);
  if (lockByte(file.get(), 0)) {
    unlockByte(file.get());
    return false;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION) return true;
  return fail(errorOf(path, "cannot test the lock", code));
}

std::optional<std::string> FileLock::noteOf(const std::string& path) {
  auto handle = openPlainFile(path, GENERIC_READ, OPEN_EXISTING);
  if (!handle) return std::nullopt;
  const UniqueHandle file = std::move(*handle);
  std::string note(kLockNoteMaxBytes, '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), note.data(), static_cast<DWORD>(note.size()), &got, nullptr)) {
    return std::nullopt;
  }
  note.resize(got);
  return note;
}

void FileLock::releaseAndRemove() {
  if (!held_) return;
  DeleteFileW(widen(path_).c_str());  // gone once the handle below closes
  held_.reset();
}

}  // namespace tarnwick::platform
