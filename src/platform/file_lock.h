// An exclusive lock held through a small file beside what it guards. The lock ends with the
// process that holds it, a crash or a kill included, so it never outlives its holder; a file
// left behind without a holder is free to take.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick::platform {

class FileLock {
 public:
  // Takes the lock on `path` (made when missing; never through a link, and only a plain file)
  // and writes `note` into it for others to read, such as the holder's process id. Nothing
  // when another holder has it.
  static Result<std::optional<FileLock>> tryTake(const std::string& path, std::string_view note);

  // Whether some process holds the lock on `path` now; a missing file is not held.
  static Result<bool> isHeld(const std::string& path);

  // What the holder wrote into `path` (at most a few KB), or nothing when it cannot be read.
  static std::optional<std::string> noteOf(const std::string& path);

  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();  // releases the lock; the file stays

  // Removes the file, then releases the lock: a holder that is done leaves nothing behind.
  void releaseAndRemove();

  const std::string& path() const { return path_; }

 private:
  struct Held;  // the platform's open file
  FileLock(std::string path, std::unique_ptr<Held> held);

  std::string path_;
  std::unique_ptr<Held> held_;
};

// The size of a note that noteOf reads.
inline constexpr std::size_t kLockNoteMaxBytes = 4096;

}  // namespace tarnwick::platform
