// What the watch has done with each Space, kept in a small file in the output folder so that a
// restarted watch records no Space twice and still records the ones it has not.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick::watch {

inline constexpr std::string_view kStateFileName = ".tarnwick-watch.json";
inline constexpr std::size_t kStateFileMaxBytes = 16 * 1024 * 1024;
// A Space whose recording failed early is tried again this many times, then given up.
inline constexpr int kMaxRetries = 3;

enum class SpaceStatus {
  kRecording,  // a recording was started; a watch that ended meanwhile left it running
  kFinished,   // the recording ended, whatever it holds
  kFailed,     // every recording so far failed before it recorded anything
};

struct SpaceEntry {
  SpaceStatus status = SpaceStatus::kRecording;
  int earlyFailures = 0;
  std::string file;  // the latest recording's output
};

class WatchState {
 public:
  // Whether a recording of the Space may start now: never seen, or failed early at most
  // kMaxRetries times.
  bool mayRecord(std::string_view spaceId) const;
  void started(const std::string& spaceId, const std::string& file);
  void finished(const std::string& spaceId);
  // Returns whether another try is left.
  bool failedEarly(const std::string& spaceId);

  const std::map<std::string, SpaceEntry, std::less<>>& entries() const { return entries_; }

  // As one line of JSON, and back; reading checks every id and value.
  std::string toJson() const;
  static Result<WatchState> fromJson(std::string_view text);

 private:
  std::map<std::string, SpaceEntry, std::less<>> entries_;
};

// The state kept in `folder`, or an empty one when there is none yet. A file that cannot be read
// or makes no sense is an error: guessing could record Spaces twice.
Result<WatchState> loadWatchState(const std::string& folder);
// Writes the state to a temporary file beside it and renames that over the state file, so that
// a crash leaves the old state or the new one, never a mix.
Status saveWatchState(const std::string& folder, const WatchState& state);

}  // namespace tarnwick::watch
