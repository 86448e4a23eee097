// The recordings a watch runs, one child process per Space: started with the Space's whole
// audio, noted in the state before they start, looked at without blocking, reported when they
// end, and on a stop interrupted and waited for within a limit. Recordings that an earlier watch
// left are taken over: waited for when they still run, recorded again when they died with it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_identity.h"
#include "watch/recording_outcome.h"
#include "watch/watch_events.h"
#include "watch/watch_options.h"
#include "watch/watch_state.h"

namespace tarnwick::watch {

// What a recording that ended says of the folders it wrote to, for the watch's own check.
enum class EndKind { kFine, kFailedForTheSpace, kFailedForTheFolder };

struct Ends {
  std::size_t count = 0;  // recordings that ended
  EndKind worst = EndKind::kFine;
};

class Recordings {
 public:
  // `saveState` writes `state` out; `ended` hears of each recording's end.
  Recordings(const WatchOptions& options, const WatchServices& services, const WatchEvents& events,
             WatchState& state, std::function<void()> saveState);
  ~Recordings();

  // Takes over the entries an earlier watch left "recording".
  void takeOverEarlier();
  // Starts recording `space` unless it runs or the state says no; whether it did.
  bool start(const SpaceRef& space, const std::string& title);
  // Reports every recording that ended since the last look.
  Ends check();
  bool empty();
  // Interrupts every recording this watch started once, names each, waits for them, and gives
  // those still running after the stop limit a second interrupt.
  void stop();
  // A second interrupt to every running recording now. Safe from another thread.
  void interruptAgain();

 private:
  struct Running;

  EndKind ended(Running& recording, std::optional<platform::ExitStatus> status);
  std::string outputPathFor(const std::string& title, const SpaceRef& space) const;
  std::int64_t unixNow() const;

  const WatchOptions& options_;
  const WatchServices& services_;
  const WatchEvents& events_;
  WatchState& state_;
  std::function<void()> saveState_;
  bool stopping_ = false;
  std::mutex mutex_;  // guards running_ against interruptAgain
  std::vector<Running> running_;
};

// Temporary files of recordings (tarn-*.ts) in `folder`.
std::vector<std::string> leftoverSegmentFiles(const std::string& folder);

}  // namespace tarnwick::watch
