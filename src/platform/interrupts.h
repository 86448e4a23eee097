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

// From now on, the first interrupt or termination request (Ctrl+C, SIGTERM; on Windows the
// console's break, close, logoff and shutdown events) calls `onFirst`, which must only ask for a
// stop and return; every later one calls `onAgain`, which must end the process: the user gave up
// waiting. Both run on a thread of the subscription. Subscribe before starting other threads.
std::unique_ptr<InterruptSubscription> subscribeToInterrupts(std::function<void()> onFirst,
                                                             std::function<void()> onAgain);

// Ends the process at once with `status`, without running exit handlers (other threads may
// still be using what those would destroy). Only for an interrupt that cannot wait.
[[noreturn]] void endProcess(int status);

}  // namespace tarnwick::platform
