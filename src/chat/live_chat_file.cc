/*
 * Appends time-stamped chat lines to a file while keeping it under a size cap and leaving a
 * reserve of disk space free. open finds the size the file already has, and append adds to it with
 * each entry, so the cap covers earlier runs too. A refused or failed append closes the file, and
 * the empty handle makes later calls fail at once.
 */
#include "chat/live_chat_file.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_path.h"
#include "chat/chat_file_line.h"
#include "chat/size_text.h"
#include "platform/files.h"

namespace tarnwick {
namespace {

// strerror(0) would describe success, which misleads in a failure message.
std::string causeText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

std::string megabytes(std::uint64_t bytes) {
  return fmt::format("{:.3g} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace

std::optional<DiskSpace> diskSpaceOf(const std::string& folder) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(filePath(folder), error);
  if (error) return std::nullopt;
  return DiskSpace{.capacity = space.capacity, .available = space.available};
}

// A 2 GiB disk keeps about 102 MiB free; from 5 GiB up, the fixed 256 MiB is the smaller value and
// applies.
std::uint64_t chatDiskReserve(std::uint64_t capacity) {
  return std::min(kChatDiskReserve, capacity / 20);
}

void LiveChatFile::Closer::operator()(std::FILE* file) const { std::fclose(file); }

LiveChatFile::LiveChatFile(std::unique_ptr<std::FILE, Closer> file, std::string path,
                           std::uint64_t size, LiveChatFileLimits limits)
    : file_(std::move(file)), path_(std::move(path)), size_(size), limits_(std::move(limits)) {}

Result<LiveChatFile> LiveChatFile::open(const std::string& path, LiveChatFileLimits limits) {
  std::FILE* opened = nullptr;
  long size = -1;
  int error = 0;
  // Cleared so that a value left by an earlier call is not reported as the cause.
  errno = 0;
  opened = platform::openForAppending(path);
  if (opened != nullptr) {
    // Unbuffered: each entry reaches the file in one write, so an abrupt end loses none.
    std::setvbuf(opened, nullptr, _IONBF, 0);
    // The position after opening for append need not be the end, so seek there before asking for
    // the size.
    if (std::fseek(opened, 0, SEEK_END) == 0) size = std::ftell(opened);
  }
  // Saved before later calls can change errno.
  error = errno;
  std::unique_ptr<std::FILE, Closer> file(opened);
  if (!file) return fail(fmt::format("open {}: {}", path, causeText(error)));
  if (size < 0) return fail(fmt::format("seek {}: {}", path, causeText(error)));
  return LiveChatFile(std::move(file), path, static_cast<std::uint64_t>(size), std::move(limits));
}

Status LiveChatFile::checkDiskSpace(std::uint64_t bytes) {
  if (writtenSinceDiskCheck_ < kChatDiskCheckBytes) return {};
  // Reset before the probe, so a disk that cannot be read is also not asked again until another 64
  // KB is written.
  writtenSinceDiskCheck_ = 0;
  std::string folder = pathText(filePath(path_).parent_path());
  // A bare file name has no parent path; its folder is the current one.
  if (folder.empty()) folder = ".";
  const std::optional<DiskSpace> space = limits_.diskSpace(folder);
  if (!space) return {};
  const std::uint64_t reserve = chatDiskReserve(space->capacity);
  if (space->available >= reserve + bytes) return {};
  return fail(fmt::format("the disk of {} has less than {} free, which is kept for the audio",
                          folder, megabytes(reserve)));
}

Status LiveChatFile::append(std::string_view chatLine) {
  if (!file_) return fail("the live chat file was closed after an earlier failure");
  const std::string entry = chatFileLine(
      fmt::format("[{:%H:%M:%S}] ", fmt::localtime(std::chrono::system_clock::to_time_t(
                                        std::chrono::system_clock::now()))),
      chatLine);
  // With a cap of 1000 and 950 bytes held, an entry of 50 still fits and one of 51 closes the
  // file.
  if (size_ + entry.size() > limits_.maxBytes) {
    file_.reset();
    return fail(
        fmt::format("the live chat file reached its cap of {}", sizeText(limits_.maxBytes)));
  }
  Status written = checkDiskSpace(entry.size());
  if (written) written = writeChatFileLine(file_.get(), entry, path_);
  if (!written) {
    file_.reset();
    return written;
  }
  // Both counters move only after a successful write.
  size_ += entry.size();
  writtenSinceDiskCheck_ += entry.size();
  return {};
}

}  // namespace tarnwick
