#include "chat/live_chat_file.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "chat/chat_file_line.h"
#include "chat/size_text.h"
#include "platform/files.h"

namespace tarnwick {
namespace {

std::string causeText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

void LiveChatFile::Closer::operator()(std::FILE* file) const { std::fclose(file); }

LiveChatFile::LiveChatFile(std::unique_ptr<std::FILE, Closer> file, std::string path,
                           std::uint64_t size, std::uint64_t maxBytes)
    : file_(std::move(file)), path_(std::move(path)), size_(size), maxBytes_(maxBytes) {}

Result<LiveChatFile> LiveChatFile::open(const std::string& path, std::uint64_t maxBytes) {
  std::FILE* opened = nullptr;
  long size = -1;
  int error = 0;
  errno = 0;
  opened = platform::openForAppending(path);
  if (opened != nullptr) {
    // Unbuffered: each entry reaches the file in one write, so an abrupt end loses none.
    std::setvbuf(opened, nullptr, _IONBF, 0);
    if (std::fseek(opened, 0, SEEK_END) == 0) size = std::ftell(opened);
  }
  error = errno;
  std::unique_ptr<std::FILE, Closer> file(opened);
  if (!file) return fail(fmt::format("open {}: {}", path, causeText(error)));
  if (size < 0) return fail(fmt::format("seek {}: {}", path, causeText(error)));
  return LiveChatFile(std::move(file), path, static_cast<std::uint64_t>(size), maxBytes);
}

Status LiveChatFile::append(std::string_view chatLine) {
  if (!file_) return fail("the live chat file was closed after an earlier failure");
  const std::string entry = chatFileLine(
      fmt::format("[{:%H:%M:%S}] ", fmt::localtime(std::chrono::system_clock::to_time_t(
                                        std::chrono::system_clock::now()))),
      chatLine);
  if (size_ + entry.size() > maxBytes_) {
    file_.reset();
    return fail(fmt::format("the live chat file reached its cap of {}", sizeText(maxBytes_)));
  }
  Status written = writeChatFileLine(file_.get(), entry, path_);
  if (!written) {
    file_.reset();
    return written;
  }
  size_ += entry.size();
  return {};
}

}  // namespace tarnwick
