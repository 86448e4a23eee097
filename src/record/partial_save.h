// What a live phase that was stopped leaves behind: the segments written so far, in order, as a
// partial file beside the output.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "record/live_capture.h"
#include "record/recording_session.h"

namespace tarnwick {

// What became of a live phase that was stopped before the Space ended.
enum class PartialSave {
  kSaved,          // the partial file holds what was captured
  kNothingToSave,  // nothing had been captured yet
  kFailed,         // the partial file could not be made; the captured audio is kept and named
};

// The partial file of a live phase that was stopped.
struct PartialRecording {
  PartialSave save = PartialSave::kNothingToSave;
  std::string path;     // kSaved: the partial file
  std::string failure;  // kFailed: why, as the "[-] " line said it (without the mark)
  // kSaved: early segments of --from-start that never made it into the partial file.
  std::size_t missingSegments = 0;
};

// The saver's cover fetch may not hold up the save for long: the user is waiting to leave.
inline constexpr std::chrono::seconds kSaverCoverTimeLimit{10};

// Why the live phase ended early.
enum class PartialReason {
  kStopped,      // Ctrl+C or a termination request
  kCannotWrite,  // the audio could not be written (said already)
};

// Turns what `capture` holds (null: nothing was captured yet) into "<base>_partial<ext>" beside
// `output` (a fresh name when that is taken), printing each step. Runs after the stop, so its
// cover fetch and its ffmpeg run are not cut short by it; a second Ctrl+C still ends everything.
// When the conversion fails, the captured audio is kept and named.
PartialRecording savePartialRecording(RecordingSession& session, LiveCapture* capture,
                                      const std::string& output, PartialReason reason);

}  // namespace tarnwick
