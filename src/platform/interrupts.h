// Catching Ctrl+C and termination requests for a while, so that a recording can be saved
// before the program ends.
#pragma once

#include <functional>
#include <memory>

namespace tarnwick::platform {

class InterruptListener {
 public:
  virtual ~InterruptListener() = default;
  // Ends the delivery: from now on an interrupt ends the program the platform's default way.
  // Returns once the listener is gone; if an interrupt is already being handled, that handler
  // ends the process instead.
  virtual void stop() = 0;
};

// From now until stop(), the first interrupt or termination request runs `onInterrupt` on a
// thread of its own; a second one, while that still runs, runs `onSecondInterrupt`, which must
// end the process at once (the user gave up waiting). Call it before starting any other thread
// that should not receive those signals.
std::unique_ptr<InterruptListener> listenForInterrupts(std::function<void()> onInterrupt,
                                                       std::function<void()> onSecondInterrupt);

// Ends the process at once with `status`, without running exit handlers (other threads may
// still be using what those would destroy).
[[noreturn]] void endProcess(int status);

}  // namespace tarnwick::platform
