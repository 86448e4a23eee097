// Time as the recorders see it: the steady clock, and a pause that a stop request cuts short.
// Tests put a clock of their own in its place to cover hours in moments.
#pragma once

#include <chrono>
#include <stop_token>

namespace tarnwick {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Waits `length`, or less when `stop` is requested meanwhile. False when it was cut short.
  virtual bool pause(std::chrono::duration<double> length, std::stop_token stop) = 0;
};

// The real clock: std::chrono::steady_clock and a wait that wakes at a stop request.
Clock& systemClock();

}  // namespace tarnwick
