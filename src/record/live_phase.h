// The live phase of a recording: polling a running Space and appending each new segment of its
// playlist once, until the Space stops running, the recording is stopped, or the audio cannot be
// written.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "record/early_part.h"
#include "record/live_capture.h"
#include "record/recording_session.h"
#include "service/credentials.h"
#include "service/http_client.h"

namespace tarnwick {

// How long polls may fail before the user is told.
inline constexpr std::chrono::seconds kPollFailureReportAfter{60};

struct LivePhaseEnd {
  enum class Kind {
    kSpaceEnded,    // `state` is the state that ended it
    kStopped,       // the session was stopped
    kCannotWrite,   // `error` says why the audio could not be written
    kCannotRecord,  // `error` says why the stream cannot be recorded (chunks it cannot decrypt)
  };
  Kind kind = Kind::kSpaceEnded;
  std::string state;
  std::string error;
};

struct LivePhaseHooks {
  // Recording from the start: sees every live playlist first and holds back what it covers.
  EarlyPartRecorder* earlyPart = nullptr;
  // Each poll's chat token (possibly empty); must not wait.
  std::function<void(std::string_view chatToken)> chatOffered;
  // Whether the output's container takes video: what a Space with video is recorded as.
  bool outputTakesVideo = false;
};

// Polls with `guest` (which holds its first guest token) over `client`, at the session's pace,
// writing into `capture`.
LivePhaseEnd runLivePhase(RecordingSession& session, HttpClient& client, Credentials& guest,
                          LiveCapture& capture, const std::string& spaceID,
                          const LivePhaseHooks& hooks);

}  // namespace tarnwick
