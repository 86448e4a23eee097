// What the watch has done with each Space, and what it knows of its hosts, kept in a small file
// in the output folder so that a restarted watch records no Space twice, records again the ones
// it stopped, and polls the hosts it knows at once.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick::watch {

inline constexpr std::string_view kStateFileName = ".tarnwick-watch.json";
// Beside the state: held by the watch that runs in the folder, its process id written in it.
inline constexpr std::string_view kLockFileName = ".tarnwick-watch.lock";
inline constexpr std::size_t kStateFileMaxBytes = 16 * 1024 * 1024;
// A Space whose recording failed early is tried again this many times, then given up.
inline constexpr int kMaxRetries = 3;
// Entries of Spaces that ended longer ago than this are dropped when the state is written, so
// that the file stays small however long the watch runs.
inline constexpr std::int64_t kEndedEntryKeepSec = 30 * 24 * 3600;
// The state keeps the latest failures, for a look with --status.
inline constexpr std::size_t kKeptFailures = 10;

enum class SpaceStatus {
  kRecording,  // a recording was started; a watch that ended meanwhile may have left it running
  kStopped,    // the watch stopped it (or died with it) while the Space may still be live
  kFinished,   // the recording ended, whatever it holds
  kFailed,     // every recording so far failed before it recorded anything
};

struct SpaceEntry {
  SpaceStatus status = SpaceStatus::kRecording;
  int earlyFailures = 0;
  std::string file;     // the latest recording's output
  std::string host;     // the screen name of the host, "" in older files
  std::string partial;  // what a recording that was stopped saved, "" when nothing
  // The running recording's process, told apart from a later one with the same id by its start.
  std::int64_t pid = 0;
  std::uint64_t processStart = 0;
  std::int64_t startedAt = 0;  // Unix seconds
  std::int64_t endedAt = 0;    // Unix seconds; 0 while recording
};

struct KeptFailure {
  std::int64_t at = 0;  // Unix seconds
  std::string text;
};

struct HostEntry {
  std::string id;              // "" when the service has no such user
  std::int64_t checkedAt = 0;  // Unix seconds of the lookup
};

class WatchState {
 public:
  // Whether a recording of the Space may start now: never seen, stopped by the watch, or failed
  // early at most kMaxRetries times.
  bool mayRecord(std::string_view spaceId) const;
  void started(const std::string& spaceId, const std::string& host, const std::string& file,
               std::int64_t now);
  void runsAs(const std::string& spaceId, std::int64_t pid, std::uint64_t processStart);
  void finished(const std::string& spaceId, std::int64_t now);
  // Ended by the watch's stop (or its death); `partial` is what it saved, or "".
  void stopped(const std::string& spaceId, const std::string& partial, std::int64_t now);
  // Returns whether another try is left.
  bool failedEarly(const std::string& spaceId, std::int64_t now);
  // Drops the entries of Spaces that ended more than kEndedEntryKeepSec before `now`.
  void dropOldEntries(std::int64_t now);

  const std::map<std::string, SpaceEntry, std::less<>>& entries() const { return entries_; }
  const SpaceEntry* entry(std::string_view spaceId) const;

  // Hosts looked up so far, by screen name.
  const std::map<std::string, HostEntry, std::less<>>& hosts() const { return hosts_; }
  void lookedUp(const std::string& screenName, const std::string& id, std::int64_t now);
  // Keeps only the hosts named.
  void keepHosts(const std::vector<std::string>& screenNames);

  // The latest poll, and the latest failures (oldest first).
  std::int64_t lastPollAt() const { return lastPollAt_; }
  bool lastPollOk() const { return lastPollOk_; }
  std::int64_t lastOkPollAt() const { return lastOkPollAt_; }
  void polled(bool ok, std::int64_t now);
  const std::deque<KeptFailure>& failures() const { return failures_; }
  void noteFailure(std::string text, std::int64_t now);

  // As one line of JSON, and back; reading checks every id and value.
  std::string toJson() const;
  static Result<WatchState> fromJson(std::string_view text);

 private:
  std::map<std::string, SpaceEntry, std::less<>> entries_;
  std::map<std::string, HostEntry, std::less<>> hosts_;
  std::int64_t lastPollAt_ = 0;
  bool lastPollOk_ = false;
  std::int64_t lastOkPollAt_ = 0;
  std::deque<KeptFailure> failures_;
};

// The state kept in `folder`, or an empty one when there is none yet. A file that cannot be read
// or makes no sense is an error: guessing could record Spaces twice.
Result<WatchState> loadWatchState(const std::string& folder);
// Writes the state to a temporary file beside it and renames that over the state file, so that
// a crash leaves the old state or the new one, never a mix.
Status saveWatchState(const std::string& folder, const WatchState& state);

}  // namespace tarnwick::watch
