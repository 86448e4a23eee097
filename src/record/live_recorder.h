// Recording a Space while it is live, then replacing the recording with the full replay once
// the service publishes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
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
  std::string path;  // kSaved: the partial file
};

// How a live recording went, beyond its error.
struct LiveOutcome {
  // The live phase was stopped (Ctrl+C, a termination request, or audio that could not be
  // written) and what it had captured was saved as the partial file beside the output.
  std::optional<PartialRecording> partial;
  // The live phase could not write the audio it received: the recording ended early.
  bool writeFailed = false;
  // A published replay could not be downloaded or finished; the live recording was kept and a
  // "[-] " line said so.
  bool replayFailed = false;
};

// Records until the Space stops running, converts what was captured into `output`, then waits
// for the replay (up to the replay wait) and downloads it over the live recording; a replay with
// missing segments does not replace it but is saved beside it. A stop of the session during the
// live phase saves what was captured so far into the partial file; later, it ends the step that
// runs and returns. Failed polls are reported once they have lasted a minute.
Result<LiveOutcome> downloadLive(RecordingSession& session, const std::string& spaceID,
                                 const std::string& output);

// How long polls may fail before the user is told.
inline constexpr std::chrono::seconds kPollFailureReportAfter{60};

// How many times the replay wait asks for the replay: replayWaitSec / 5, at least once.
std::int64_t replayPollCount(std::int64_t replayWaitSec);

}  // namespace tarnwick
