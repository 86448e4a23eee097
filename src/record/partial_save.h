// What a live phase that was stopped leaves behind: the segments written so far, in order, as a
// partial file beside the output.
#pragma once

#include <string>

#include "record/live_capture.h"
#include "record/live_recorder.h"
#include "record/recording_session.h"

namespace tarnwick {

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
