#include "record/temp_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/file_path.h"
#include "platform/files.h"

namespace tarnwick {

TempFile::TempFile(std::string path, std::FILE* file, WorkFiles* files, WorkFiles::Kind kind)
    : path_(std::move(path)), file_(file), files_(files), kind_(kind) {
  if (files_ != nullptr) files_->add(path_, kind_);
}

Result<TempFile> TempFile::create(const std::string& dir, std::string_view prefix,
                                  std::string_view suffix, WorkFiles* files, WorkFiles::Kind kind) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path =
        pathText(filePath(dir) /
                 filePath(std::string(prefix) + std::to_string(random() % 10'000'000'000ULL) +
                          std::string(suffix)));
    if (std::FILE* file = platform::openNewFile(path))
      return TempFile(std::move(path), file, files, kind);
    if (errno != EEXIST) {
      return fail("open " + path + ": " + std::strerror(errno));
    }
  }
  return fail("could not find a free temporary file name in " + dir);
}

Result<TempFile> TempFile::createAt(const std::string& path, WorkFiles* files,
                                    WorkFiles::Kind kind) {
  std::FILE* file = platform::openNewFile(path);
  if (file == nullptr) return fail("open " + path + ": " + std::strerror(errno));
  return TempFile(path, file, files, kind);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, nullptr)),
      files_(other.files_),
      kind_(other.kind_),
      done_(std::exchange(other.done_, true)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    file_ = std::exchange(other.file_, nullptr);
    files_ = other.files_;
    kind_ = other.kind_;
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

TempFile::~TempFile() { release(); }

void TempFile::release() {
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  if (done_) return;
  done_ = true;
  const bool stays = files_ != nullptr && kind_ == WorkFiles::Kind::kCapturedAudio &&
                     files_->releaseCapturedAudio(path_);
  if (stays) return;
  if (files_ != nullptr) files_->drop(path_);
  removeFileQuietly(path_);
}

namespace {

std::string writeFailure(std::string_view what, const std::string& path, int error) {
  if (error == ENOSPC) return noSpaceLeftOn(pathText(filePath(path).parent_path()));
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

}  // namespace

Status TempFile::append(std::string_view bytes) {
  if (file_ == nullptr) return fail("write " + path_ + ": file already closed");
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fflush(file_) != 0) {
    return fail(writeFailure("write", path_, errno));
  }
  return {};
}

Status TempFile::close() {
  if (file_ == nullptr) return fail("close " + path_ + ": file already closed");
  const int result = std::fclose(std::exchange(file_, nullptr));
  if (result != 0) return fail(writeFailure("close", path_, errno));
  return {};
}

void TempFile::remove() {
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  if (done_) return;
  done_ = true;
  if (files_ != nullptr) files_->drop(path_);
  removeFileQuietly(path_);
}

void TempFile::keep() {
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  if (done_) return;
  done_ = true;
  if (files_ != nullptr) files_->drop(path_);
}

std::string noSpaceLeftOn(const std::string& folder) { return "no space left on " + folder; }

Result<std::string> workingDirectory() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  if (error) return fail("getwd: " + error.message());
  return pathText(cwd);
}

std::string coverPathFor(const std::string& cwd, const std::string& tempPath) {
  std::string name = pathText(filePath(tempPath).filename());
  name.resize(name.size() >= 3 ? name.size() - 3 : 0);
  return pathText(filePath(cwd) / filePath("cover_" + name + ".jpg"));
}

}  // namespace tarnwick
