// The live chat file: one stamped entry per chat line, each written at once, a cap on its size,
// and a reserve of free space on its disk, so that a chat service that floods the chat cannot
// fill the disk the audio needs: on a filling disk the audio is the last writer left.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

// The disk a folder is on, in bytes.
struct DiskSpace {
  std::uint64_t capacity = 0;
  std::uint64_t available = 0;  // what this process may still write
};

// Reads the disk space of a folder; nothing when it cannot be read. Tests put one of their own
// in place of diskSpaceOf.
using DiskSpaceProbe = std::function<std::optional<DiskSpace>(const std::string& folder)>;

// The disk space of `folder` as std::filesystem::space reads it.
std::optional<DiskSpace> diskSpaceOf(const std::string& folder);

// The free space the live chat leaves to the audio: kChatDiskReserve, or 5% of a disk too small
// for that to be modest (under 5 GB).
inline constexpr std::uint64_t kChatDiskReserve = std::uint64_t{256} << 20;
std::uint64_t chatDiskReserve(std::uint64_t capacity);

// The chat reads the free space again once it has written this much since it last did: it
// writes at most this much into the reserve, at little cost when it floods.
inline constexpr std::uint64_t kChatDiskCheckBytes = 64 * 1024;

struct LiveChatFileLimits {
  std::uint64_t maxBytes = 64 * 1024 * 1024;  // the file's cap, what it held before included
  DiskSpaceProbe diskSpace = diskSpaceOf;
};

class LiveChatFile {
 public:
  // Opens `path` for appending, creating it when missing; a link or anything else that is not
  // a regular file is refused, so the chat never writes through it.
  static Result<LiveChatFile> open(const std::string& path, LiveChatFileLimits limits);

  // Writes "[HH:mm:ss] <chat line>" as one line (see chatFileLine) in one write. Fails when the
  // write fails, when the entry would take the file past its cap, or when the free space of the
  // file's disk would fall below the chat's reserve (see chatDiskReserve; a disk whose space
  // cannot be read is not held against the chat); the file takes nothing more after a failure.
  Status append(std::string_view chatLine);

 private:
  struct Closer {
    void operator()(std::FILE* file) const;
  };

  LiveChatFile(std::unique_ptr<std::FILE, Closer> file, std::string path, std::uint64_t size,
               LiveChatFileLimits limits);
  // Fails when writing `bytes` more would leave less than the reserve free.
  Status checkDiskSpace(std::uint64_t bytes);

  std::unique_ptr<std::FILE, Closer> file_;
  std::string path_;
  std::uint64_t size_;
  LiveChatFileLimits limits_;
  std::uint64_t writtenSinceDiskCheck_ = kChatDiskCheckBytes;  // the first entry checks
};

}  // namespace tarnwick
