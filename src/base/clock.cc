#include "base/clock.h"

#include <condition_variable>
#include <mutex>

namespace tarnwick {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }

  bool pause(std::chrono::duration<double> length, std::stop_token stop) override {
    std::mutex mu;
    std::condition_variable_any woken;
    std::unique_lock lock(mu);
    woken.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::nanoseconds>(length),
                   [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace tarnwick
