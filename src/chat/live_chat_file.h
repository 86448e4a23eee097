// The live chat file: one stamped entry per chat line, each written at once, and a cap on its
// size so that a chat service that floods the chat cannot fill the disk the audio needs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

class LiveChatFile {
 public:
  // Opens `path` for appending, creating it when missing; a link or anything else that is not
  // a regular file is refused, so the chat never writes through it. What the file holds already
  // counts toward `maxBytes`.
  static Result<LiveChatFile> open(const std::string& path, std::uint64_t maxBytes);

  // Writes "[HH:mm:ss] <chat line>" as one line (see chatFileLine) in one write. Fails when the
  // write fails or when the entry would take the file past its cap; the file takes nothing
  // more after a failure.
  Status append(std::string_view chatLine);

 private:
  struct Closer {
    void operator()(std::FILE* file) const;
  };

  LiveChatFile(std::unique_ptr<std::FILE, Closer> file, std::string path, std::uint64_t size,
               std::uint64_t maxBytes);

  std::unique_ptr<std::FILE, Closer> file_;
  std::string path_;
  std::uint64_t size_;
  std::uint64_t maxBytes_;
};

}  // namespace tarnwick
