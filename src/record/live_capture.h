// What a live recording has captured so far: the segment file, the latest lookup record, and,
// while the start of the Space is still being fetched (--from-start), the live chunks held back
// in a file of their own so that the recording stays in order. The live loop and the early
// part's thread both write to it; each step takes its lock and no step waits on the network.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "record/segment_fetch.h"
#include "record/temp_file.h"
#include "record/written_audio.h"
#include "service/records.h"

namespace tarnwick {

class LiveCapture {
 public:
  explicit LiveCapture(TempFile segments) : segments_(std::move(segments)) {}

  // The live loop: one segment, after the early part when that is still being fetched.
  Status appendLive(const Segment& segment);
  // Applies one lookup answer to the record kept across polls and returns the Space as it
  // stands now.
  SpaceMetadata applyLookup(std::string_view body);
  // The "errors" of the latest lookup answer.
  std::vector<GraphQLError> lookupErrors() const;

  // The early part: from now until releaseHeldLive(), live chunks go to `held`; the start, up to
  // sequence `pendingTo` (from the one setEarlyPendingFrom names), is not in the recording yet.
  void holdLiveChunks(TempFile held, std::int64_t pendingTo);
  void setEarlyPendingFrom(std::int64_t sequence);
  // One early chunk, in order; `sequence` is its place in the Space.
  Status appendEarly(const Segment& segment, std::int64_t sequence);
  // Puts the held live chunks after what the segment file holds and drops their file. On
  // failure the held file stays, and the error names it.
  Status releaseHeldLive();
  // The sequences of the start still missing, as [from, to); from == to when none are.
  std::pair<std::int64_t, std::int64_t> earlyPending() const;

  std::int64_t totalWritten() const;
  // Live segments that never made it into the recording (said on a "[!] " line when found).
  void noteLiveMissing(std::int64_t count);
  std::int64_t liveMissing() const;
  // The audio in the segment file (held live chunks count once they are put after it).
  WrittenAudio writtenAudio() const;
  AudioSpace space() const;
  const std::string& segmentsPath() const { return segments_.path(); }
  // The segment file, for the end of the recording, once no other thread writes.
  TempFile& segments() { return segments_; }

 private:
  mutable std::mutex mu_;
  TempFile segments_;
  std::optional<TempFile> heldLive_;
  std::int64_t totalWritten_ = 0;
  std::int64_t liveMissing_ = 0;
  WrittenAudio written_;
  WrittenAudio heldWritten_;
  std::int64_t earlyPendingFrom_ = 0;
  std::int64_t earlyPendingTo_ = 0;
  GraphQLResponse lastResult_;
};

}  // namespace tarnwick
