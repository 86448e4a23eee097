/*
 * Tracks files by exact path text under one mutex, so a path must be spelled the same when it is
 * added, dropped, released or reported as landed.
 */
#include "record/work_files.h"

#include <algorithm>
#include <cstdio>

#include "base/file_path.h"

namespace tarnwick {

void WorkFiles::add(const std::string& path, Kind kind) {
  std::lock_guard guard(mu_);
  entries_.push_back({path, kind});
}

void WorkFiles::drop(const std::string& path) {
  std::lock_guard guard(mu_);
  std::erase_if(entries_, [&](const Entry& entry) { return entry.path == path; });
}

void WorkFiles::expectRecordingAt(const std::string& output) {
  std::lock_guard guard(mu_);
  expectedOutput_ = output;
  landed_ = false;
}

void WorkFiles::landed(const std::string& path) {
  std::lock_guard guard(mu_);
  // Only the expected path counts, and until expectRecordingAt() has given one, no path does.
  if (!expectedOutput_.empty() && path == expectedOutput_) landed_ = true;
}

bool WorkFiles::recordingLanded() const {
  std::lock_guard guard(mu_);
  return landed_;
}

bool WorkFiles::releaseCapturedAudio(const std::string& path) {
  std::lock_guard guard(mu_);
  // The entry goes whatever the answer. Moving it to kept_ under the same lock means audioToName()
  // cannot run in between and miss the path.
  std::erase_if(entries_, [&](const Entry& entry) { return entry.path == path; });
  if (!stop_.stop_requested() || landed_) return false;
  kept_.push_back(path);
  return true;
}

std::vector<std::string> WorkFiles::keptAudio() const {
  std::lock_guard guard(mu_);
  return kept_;
}

std::vector<std::string> WorkFiles::audioToName() const {
  std::lock_guard guard(mu_);
  std::vector<std::string> audio = kept_;
  for (const Entry& entry : entries_) {
    if (entry.kind == Kind::kCapturedAudio) audio.push_back(entry.path);
  }
  return audio;
}

void WorkFiles::removeTemporaries() {
  std::lock_guard guard(mu_);
  // The lock is held while the files are removed, so no add() or drop() comes in between.
  std::erase_if(entries_, [](const Entry& entry) {
    if (entry.kind != Kind::kTemporary) return false;
    removeFileQuietly(entry.path);
    return true;
  });
}

}  // namespace tarnwick
