// The recorders' temporary segment file: a new file, never one that existed before.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

class TempFile {
 public:
  // Creates "<dir>/<prefix><random digits><suffix>" exclusively.
  static Result<TempFile> create(const std::string& dir, std::string_view prefix,
                                 std::string_view suffix);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();  // closes the file; the caller decides whether to remove it

  const std::string& path() const { return path_; }
  Status append(std::string_view bytes);
  Status close();
  void remove();  // closes and deletes the file

 private:
  TempFile(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}

  std::string path_;
  std::FILE* file_ = nullptr;
};

// The working directory, or an error naming why it is not available.
Result<std::string> workingDirectory();

// cwd + "/cover_" + the temp file's name without its directory and last three characters + ".jpg"
std::string coverPathFor(const std::string& cwd, const std::string& tempPath);

}  // namespace tarnwick
