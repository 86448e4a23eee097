// Recording a live Space from its first chunk although the recording joined late. While the live
// phase goes on polling, the chunks before the first live one are fetched on a thread of their
// own and written first; the live chunks wait on disk meanwhile, so the recording stays in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/owned_thread.h"
#include "record/hls_playlist.h"
#include "record/live_capture.h"
#include "record/recording_session.h"

namespace tarnwick {

class EarlyPartRecorder {
 public:
  EarlyPartRecorder(LiveCapture& capture, RecordingSession& session);
  ~EarlyPartRecorder();  // finishes first
  EarlyPartRecorder(const EarlyPartRecorder&) = delete;
  EarlyPartRecorder& operator=(const EarlyPartRecorder&) = delete;

  // Called with every live playlist the live phase reads, before it writes from it. The first
  // call fixes the boundary (the first live chunk) and starts the early part; later calls let a
  // waiting early part read the whole-Space playlist again. Returns the segments the live phase
  // may write: those from the boundary on.
  std::vector<PlaylistSegment> onLivePlaylist(const std::string& playlistURL,
                                              const std::vector<PlaylistSegment>& listed);

  // The live phase is over: stop waiting for newer snapshots, write what can be written and put
  // the held live chunks after it. Returns once the early part is in the recording, or, after a
  // stop request, once its thread has given up (the partial save then takes over).
  void finish();

  // After finish(): the early segments that could not be had, named on a "[!] " line.
  std::size_t missingSegments() const { return missingSegments_; }

  // The first early chunk that could not be written: the recording ends on it, as on a live one.
  std::optional<std::string> writeFailure() const;

 private:
  enum class Phase { NotStarted, Running, Done };

  void start(const std::string& playlistURL, const std::vector<PlaylistSegment>& listed);
  void run(std::stop_token stop, std::string livePlaylistURL, std::int64_t boundary);
  // Waits for the next live poll; false once the live phase is over, a stop was requested or
  // the wait has run out.
  bool waitForNextPoll(std::stop_token stop);
  // The live part has been over for longer than the wait after it.
  bool pastDeadline();
  void fallBack(const std::string& reason);

  LiveCapture& capture_;
  RecordingSession& session_;
  Phase phase_ = Phase::NotStarted;
  std::int64_t boundary_ = 0;

  mutable std::mutex pollMutex_;  // guards the four below
  std::condition_variable pollSignal_;
  std::uint64_t polls_ = 0;
  bool liveOver_ = false;
  std::chrono::steady_clock::time_point deadline_;  // once liveOver_
  std::optional<std::string> writeFailure_;

  std::size_t missingSegments_ = 0;  // written by the worker, read after it is joined
  // Stops with the session, on a token of its own.
  std::optional<OwnedThread> worker_;  // last: stopped and joined before the rest goes
};

}  // namespace tarnwick
