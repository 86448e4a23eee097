// Catching Ctrl+C and termination requests while a command runs, so that the command can stop
// and save what it has instead of losing it.
#pragma once

#include <functional>
#include <memory>

namespace tarnwick::platform {

// Delivery lasts as long as the subscription; once it is destroyed, an interrupt ends the
// program the platform's default way.
class InterruptSubscription {
 public:
  virtual ~InterruptSubscription() = default;
};

// From now on, the first interrupt or termination request (Ctrl+C, SIGTERM, SIGHUP from a closed
// terminal unless the program was started with it ignored, as nohup does; on Windows the
// console's break, close, logoff and shutdown events) calls `onFirst`, which must only ask for a
// stop and return; every later one calls `onAgain`, which must end the process: the user gave up
// waiting. Both run on a thread of the subscription. Subscribe before starting other threads.
std::unique_ptr<InterruptSubscription> subscribeToInterrupts(std::function<void()> onFirst,
                                                             std::function<void()> onAgain);

// A reader of the program's output that went away (SIGPIPE) or a file-size limit (SIGXFSZ) must
// not end a recording: from now on the write fails instead, the console goes quiet and a
// recording takes the path of a full disk. Call first thing in main, before any thread starts.
// Child processes start with the dispositions the program started with.
void ignoreWriteFailureSignals();

// Ends the process at once with `status`, without running exit handlers (other threads may
// still be using what those would destroy). Only for an interrupt that cannot wait.
[[noreturn]] void endProcess(int status);

}  // namespace tarnwick::platform
