// What Ctrl+C and termination requests do to a recording: the first asks the session to stop,
// and the recording saves what it has as ordinary code on its own thread; a later one, when the
// user will not wait for that, ends the program at once.
#pragma once

#include <memory>

#include "platform/interrupts.h"
#include "record/recording_session.h"

namespace tarnwick {

// Subscribes for as long as the returned value lives. The second interrupt stops a running
// ffmpeg, removes every temporary file of the session, names the captured audio and ends the
// process with status 1: the one place where the program ends from outside its main flow.
std::unique_ptr<platform::InterruptSubscription> stopOnInterrupt(RecordingSession& session);

}  // namespace tarnwick
