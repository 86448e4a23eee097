// Recording a Space while it is live, then replacing the recording with the full replay once
// the service publishes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "record/partial_save.h"
#include "record/recording_session.h"

namespace tarnwick {

// How a live recording ended, when nothing failed it.
enum class LiveEnd {
  // The Space ended and its recording is at the output: the live one, or the replay that
  // replaced it.
  kFinished,
  // The same, but a published replay could not be saved: the live recording stays, and a "[-] "
  // line said why.
  kReplayFailed,
  // The session was stopped. During the live phase, what was captured went into the partial
  // file (see `partial`); later, the recording may or may not have reached the output.
  kStopped,
  // The audio could not be written (said at once): the recording ended there, and what was
  // written went into the partial file as on a stop.
  kCannotWrite,
};

struct LiveOutcome {
  LiveEnd end = LiveEnd::kFinished;
  // What became of the partial file, for a stop during the live phase and for kCannotWrite.
  std::optional<PartialRecording> partial;
  // Segments known to be missing from the file that holds the recording (the output, or the
  // partial file).
  std::size_t missingSegments = 0;
};

// Records until the Space stops running, converts what was captured into `output`, then waits
// for the replay (up to the replay wait) and downloads it over the live recording; a replay with
// missing segments does not replace it but is saved beside it. A stop of the session during the
// live phase saves what was captured so far into the partial file; later, it ends the step that
// runs and returns. Failed polls are reported once they have lasted a minute.
Result<LiveOutcome> downloadLive(RecordingSession& session, const std::string& spaceID,
                                 const std::string& output);

// How many times the replay wait asks for the replay: replayWaitSec / 5, at least once.
std::int64_t replayPollCount(std::int64_t replayWaitSec);

}  // namespace tarnwick
