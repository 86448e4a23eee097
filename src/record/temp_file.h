// A file the program makes for its own use while it works (segments, a cover, a finishing
// file): always a new file, never one that existed before, and gone again when its owner is done
// with it, unless the owner keeps it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.h"
#include "record/work_files.h"

namespace tarnwick {

class TempFile {
 public:
  // Creates "<dir>/<prefix><random digits><suffix>" exclusively. With `files`, the file is
  // registered there as `kind` for as long as it lives.
  static Result<TempFile> create(const std::string& dir, std::string_view prefix,
                                 std::string_view suffix, WorkFiles* files = nullptr,
                                 WorkFiles::Kind kind = WorkFiles::Kind::kTemporary);
  // Creates `path` exclusively: fails when anything is there already.
  static Result<TempFile> createAt(const std::string& path, WorkFiles* files = nullptr,
                                   WorkFiles::Kind kind = WorkFiles::Kind::kTemporary);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closes and removes the file, unless it was kept, or it is captured audio that its registry
  // keeps (a stop came before the recording landed).
  ~TempFile();

  const std::string& path() const { return path_; }
  // Appends `bytes` and writes them through: a failed write shows at once, and what was appended
  // is in the file even when the program ends without closing it.
  Status append(std::string_view bytes);
  // A failed close is a failed write: what was appended may not all be in the file.
  Status close();
  // Closes and removes the file now.
  void remove();
  // Closes the file and leaves it where it is, for good: the caller tells the user about it, or
  // something else now owns it.
  void keep();

 private:
  TempFile(std::string path, std::FILE* file, WorkFiles* files, WorkFiles::Kind kind);
  void release();

  std::string path_;
  std::FILE* file_ = nullptr;
  WorkFiles* files_ = nullptr;
  WorkFiles::Kind kind_ = WorkFiles::Kind::kTemporary;
  bool done_ = false;  // removed or kept: the destructor has nothing left to do
};

// The one way a full disk is told: "no space left on <folder>", for a file in `folder`.
std::string noSpaceLeftOn(const std::string& folder);

// The working directory, or an error naming why it is not available.
Result<std::string> workingDirectory();

// cwd + "/cover_" + the temp file's name without its directory and last three characters + ".jpg"
std::string coverPathFor(const std::string& cwd, const std::string& tempPath);

}  // namespace tarnwick
