// What a live recording has captured so far, shared by the recording loop and the interrupt
// saver, and the saver itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "record/temp_file.h"
#include "service/records.h"

namespace tarnwick {

struct LiveCapture {
  LiveCapture(TempFile segments, std::string cwd, std::string output)
      : segments(std::move(segments)), cwd(std::move(cwd)), output(std::move(output)) {}

  // Guards segments, totalWritten and lastResult between the loop and the saver. Never held
  // while a request is in flight.
  std::mutex mu;
  TempFile segments;
  std::int64_t totalWritten = 0;
  GraphQLResponse lastResult;
  // While the part of the Space before the first live chunk is being fetched into `segments`,
  // the live chunks wait here, on disk, so that the recording stays in order.
  std::optional<TempFile> heldLive;

  // Sequence numbers of the early part not yet in `segments`: [earlyPendingFrom, earlyPendingTo).
  std::int64_t earlyPendingFrom = 0, earlyPendingTo = 0;

  // Where the live phase appends.
  TempFile& liveSegments() { return heldLive ? *heldLive : segments; }

  const std::string cwd;
  const std::string output;

  const SpaceMetadata& space() const { return lastResult.data.audioSpace.metadata; }
};

// With `mu` held: appends the held live chunks to `segments` and drops their file. On failure
// the held file stays, and the error names it.
Status mergeHeldLiveChunks(LiveCapture& capture);

// The saver's cover fetch may not hold up the save for long: the user is waiting to leave.
inline constexpr std::chrono::seconds kSaverCoverTimeLimit{10};

// Runs on an interrupt during the live phase: takes `mu` for good, turns the segments written
// so far into the partial file beside the output (a fresh name when one is there already), and
// ends the process: status 0, or 1 when the conversion failed (the segments are then kept and
// named). `capture` is null before the segment file exists.
[[noreturn]] void savePartialRecording(LiveCapture* capture);

// The host's picture as cover for what `capture` holds, fetched on a client of its own (the
// saver runs while the loop may be using the recorder's); "" when there is none.
std::string fetchCover(const LiveCapture& capture,
                       std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));

}  // namespace tarnwick
