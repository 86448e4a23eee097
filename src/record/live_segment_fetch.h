// Fetching the segments of a live playlist off the poll loop: several at a time on a thread of
// their own, each within a time limit of a few chunk lengths, appended strictly in sequence
// order. A segment that fails is tried again while the playlist lists it and its time lasts;
// one that left the window or ran out of time is a gap, said once on a "[!] " line and counted.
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

// A live segment has this many chunk lengths (the playlist's target duration) to arrive, and
// never less than the floor: a trickling or silent server costs that segment, not the recording.
inline constexpr int kLiveSegmentTimeLimitChunks = 3;
inline constexpr std::chrono::seconds kLiveSegmentTimeLimitFloor{5};

// The time limit of a live segment of a playlist with `targetDuration` (0 when it gives none).
std::chrono::milliseconds liveSegmentTimeLimit(std::chrono::seconds targetDuration);

// One segment a live playlist lists: its place in the Space and what to fetch.
struct ListedSegment {
  std::int64_t sequence = 0;
  MediaSegment segment;
};

class LiveSegmentFetcher {
 public:
  // Appends to `capture`; the thread starts with the first offer and stops with the session.
  LiveSegmentFetcher(RecordingSession& session, LiveCapture& capture);
  ~LiveSegmentFetcher();  // stops and joins the thread
  LiveSegmentFetcher(const LiveSegmentFetcher&) = delete;
  LiveSegmentFetcher& operator=(const LiveSegmentFetcher&) = delete;

  // What one poll's playlist lists, in order: the segments not offered before are fetched, each
  // within `timeLimit` from now; those it no longer lists are not tried again. Does not wait.
  void offer(std::vector<ListedSegment> listed, std::chrono::milliseconds timeLimit);

  // The live phase is over: returns once every segment offered is appended or given up (each
  // within its time limit), or at once after a stop or a failed write.
  void finish();

  // The first append that failed (the live phase ends on it); nothing while writes work.
  std::optional<std::string> writeFailure() const;

 private:
  class Worker;

  RecordingSession& session_;
  LiveCapture& capture_;

  // What the poll loop hands to the thread, under `mutex_`.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ListedSegment> listed_;
  std::chrono::milliseconds timeLimit_{0};
  std::uint64_t offers_ = 0;
  bool finishing_ = false;
  std::optional<std::string> writeFailure_;

  std::optional<OwnedThread> thread_;  // last: stopped and joined before the rest goes
};

}  // namespace tarnwick
