/*
 * Reads a small file through a single descriptor: open without following a link, check type and
 * size, then read under a cap. The checks ask the descriptor and not the path, so a file put at
 * the path after the open changes nothing. Each failure goes through refused, which puts the path
 * before the reason.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/small_file.h"

namespace tarnwick::platform {
namespace {

std::unexpected<SmallFileError> refused(const std::filesystem::path& file, const std::string& why,
                                        bool missing = false) {
  return std::unexpected(SmallFileError{Error(file.string() + ": " + why), missing});
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, SmallFileError> readSmallRegularFile(const std::filesystem::path& file,
                                                                std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  const Descriptor fd(
      ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    // Saved first, since building the message may change errno.
    const int code = errno;
    if (code == ENOENT) return refused(file, "no such file", /*missing=*/true);
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
    if (code == ELOOP) return refused(file, "is a symbolic link, which is not followed");
    return refused(file, std::string("cannot be opened: ") + std::strerror(code));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return refused(file, std::string("cannot be read: ") + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return refused(file, "is not a regular file");
  const auto tooLarge = [&] {
    return refused(file, "is larger than " + std::to_string(maxBytes) + " bytes");
  };
  // Refuses on the measured size before the buffer is allocated.
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return tooLarge();

  // Read one byte past the cap, in case the file grew since fstat.
  std::string content(maxBytes + 1, '\0');
  std::size_t done = 0;
  // A read may return less than asked, so it repeats until the end of the file or a full buffer.
  // With maxBytes 10 the buffer holds 11: a file of 10 ends with done at 10, one that grew to 11
  // or more stops at 11 and is refused.
  while (done < content.size()) {
    const ssize_t got = ::read(fd.get(), content.data() + done, content.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return refused(file, std::string("cannot be read: ") + std::strerror(errno));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done > maxBytes) return tooLarge();
  content.resize(done);
  return content;
}

}  // namespace tarnwick::platform
