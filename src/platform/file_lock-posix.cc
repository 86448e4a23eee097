#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/small_file.h"

namespace tarnwick::platform {

// flock, not fcntl locks: a flock belongs to the open file, so closing some other descriptor of
// the same file in this process (a read of its note) cannot drop it.
struct FileLock::Held {
  explicit Held(int descriptor) : fd(descriptor) {}
  ~Held() { ::close(fd); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int fd;
};

namespace {

std::string errorOf(const std::string& path, const char* what, int error) {
  return path + ": " + what + ": " + std::strerror(error);
}

// A plain file at `path`, opened without following a link and without waiting on a FIFO.
Result<int> openPlainFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errorOf(path, "cannot open the lock file", errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(path + ": the lock file is not a plain file");
  }
  return fd;
}

// Whether `fd` is still the file at `path`: a holder that finished removes the file before it
// lets go, and a lock taken on that removed file guards nothing.
bool stillNamedBy(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(std::string path, std::unique_ptr<Held> held)
    : path_(std::move(path)), held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

Result<std::optional<FileLock>> FileLock::tryTake(const std::string& path, std::string_view note) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto fd = openPlainFile(path, O_RDWR | O_CREAT);
    if (!fd) return std::unexpected(fd.error());
    auto held = std::make_unique<Held>(*fd);
    if (::flock(held->fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return std::optional<FileLock>();
      return fail(errorOf(path, "cannot lock", errno));
    }
    if (!stillNamedBy(held->fd, path)) continue;  // taken on a file its holder just removed
    if (::ftruncate(held->fd, 0) != 0 ||
        ::pwrite(held->fd, note.data(), note.size(), 0) != static_cast<ssize_t>(note.size())) {
      return fail(errorOf(path, "cannot write the lock file", errno));
    }
    return std::optional<FileLock>(FileLock(path, std::move(held)));
  }
  return fail(path + ": the lock file keeps being replaced");
}

Result<bool> FileLock::isHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return fail(errorOf(path, "cannot open the lock file", errno));
  }
  const Held file(fd);
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return false;  // let go with the descriptor
  if (errno == EWOULDBLOCK) return true;
  return fail(errorOf(path, "cannot test the lock", errno));
}

std::optional<std::string> FileLock::noteOf(const std::string& path) {
  auto text = readSmallRegularFile(path, kLockNoteMaxBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

void FileLock::releaseAndRemove() {
  if (!held_) return;
  ::unlink(path_.c_str());
  held_.reset();
}

}  // namespace tarnwick::platform
