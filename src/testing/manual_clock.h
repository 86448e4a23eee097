// A clock for unit tests whose pauses move time on by exactly their length, at once, and which
// also tells Unix time on the same time line; a stop request still cuts a pause short.
#pragma once

#include <chrono>
#include <vector>

#include "base/clock.h"

namespace tarnwick::testing {

class ManualClock final : public Clock {
 public:
  TimePoint now() override { return now_; }
  bool pause(std::chrono::duration<double> length, std::stop_token stop) override {
    if (stop.stop_requested()) return false;
    pauses.push_back(length.count());
    now_ += std::chrono::duration_cast<TimePoint::duration>(length);
    return true;
  }
  // Seconds since 1970 at now(), with the time line starting at kUnixStart.
  double unixNow() const {
    return kUnixStart + std::chrono::duration<double>(now_.time_since_epoch()).count();
  }
  // Seconds since the clock's start.
  double elapsed() const { return std::chrono::duration<double>(now_.time_since_epoch()).count(); }

  static constexpr double kUnixStart = 1'800'000'000;
  std::vector<double> pauses;  // every pause's length, in seconds

 private:
  TimePoint now_{};
};

}  // namespace tarnwick::testing
