/*
 * Backs the Clock interface with the steady clock and a wait that a stop request ends early,
 * shared as one object by its callers.
 */
#include "base/clock.h"

#include "base/stop_wait.h"

namespace tarnwick {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }

  bool pause(std::chrono::duration<double> length, std::stop_token stop) override {
    return sleepUnlessStopped(std::chrono::duration_cast<std::chrono::nanoseconds>(length), stop);
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace tarnwick
