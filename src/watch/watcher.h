// The watch itself: takes the folder's lock, polls which of its hosts are live, hands each new
// Space to the recordings, looks up new hosts between polls without holding a poll up, notices
// refused cookies, answers of the wrong shape and a folder it cannot record into, and on a stop
// interrupts every recording and waits for them within a limit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/error.h"
#include "service/credentials.h"
#include "watch/paced_http_client.h"
#include "watch/recordings.h"
#include "watch/watch_events.h"
#include "watch/watch_options.h"
#include "watch/watch_state.h"

namespace tarnwick::watch {

inline constexpr std::size_t kLookupsPerGuestToken = 50;
// Refused listings in a row before the cookies count as dead.
inline constexpr int kRefusedPollsBeforeGivingUp = 3;
// Looks in a row at a folder that cannot take a recording before the watch ends.
inline constexpr int kFolderChecksBeforeGivingUp = 3;
// After failed polls in a row, the next one waits up to this many intervals.
inline constexpr int kPollBackoffMaxIntervals = 8;

// The catalogue's notices as watch events.
CatalogueNotices catalogueNoticesOf(WatchEvents events);

class Watcher {
 public:
  Watcher(WatchOptions options, WatchServices services, WatchEvents events);
  ~Watcher();

  // Watches until `stop` is requested, then interrupts every running recording once and waits
  // for them. Fails for what ends the whole watch: another watch in the folder, the state file
  // unreadable or unwritable at the start, the cookies refused again and again (after its
  // recordings ended), a folder it cannot record into.
  Status run(std::stop_token stop);
  // A second interrupt: every running recording gets another one, which ends it at once.
  // Safe from another thread.
  void interruptRecordingsAgain();

 private:
  struct Host;
  enum class PollResult { kOk, kFailed, kRefused };

  void setHosts(const std::vector<std::string>& names);
  void reloadHosts();
  bool anyHostKnown() const;
  // Looks up hosts not known yet while it can end before `nextPoll`.
  void lookUpHosts(PacedHttpClient& paced, Clock::TimePoint nextPoll, std::stop_token stop);
  void lookUp(PacedHttpClient& paced, Host& host, std::stop_token stop);
  PollResult poll(PacedHttpClient& paced, std::stop_token stop);
  void pollProblem(const std::string& text);
  // What keeps recordings out of the folders now; fails when that has lasted.
  Status checkFolders();
  void noteEnds(const Ends& ends);
  void heartbeatIfQuiet();
  // Between polls: looks at the recordings now and then; false when stopped.
  bool waitUntil(Clock::TimePoint next, std::stop_token stop);
  // Lets the recordings end on their own (no more polls); a stop still interrupts them.
  void waitForRecordings(std::stop_token stop);
  void saveState();
  std::int64_t unixNow() const;

  WatchOptions options_;
  WatchServices services_;
  WatchEvents events_;
  // The guests' renewals of their tokens are routine, and no event: a line of theirs would only
  // break the one-line-per-event report (and its JSON form).
  QuietConsole quiet_;
  Credentials account_;  // the account's cookies, for the live listing
  WatchState state_;
  Recordings recordings_;
  std::vector<Host> hosts_;
  std::optional<Credentials> guest_;
  std::size_t guestLookups_ = 0;
  bool polledOnce_ = false;
  int refusedPolls_ = 0;
  long lastRefusal_ = 0;
  int failedPolls_ = 0;
  std::string lastPollProblem_;
  int folderTrouble_ = 0;
  bool folderSuspect_ = false;  // a recording failed for a cause of the folder
  std::string lastFolderProblem_;
  Clock::TimePoint lastNews_{};  // the latest recording started or ended, or heartbeat
};

}  // namespace tarnwick::watch
