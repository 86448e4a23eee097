// Waits that a stop request cuts short, without a std::stop_callback.
//
// Nothing in the program registers a std::stop_callback, or hands a stop token to
// std::condition_variable_any (which registers one). When such a callback is running on the
// thread that requested the stop, its destructor waits for it to finish. Where libstdc++ has
// no futex (mingw-w64: the Windows build), that wait can miss its wake-up and never return:
// the thread that let go of the callback hangs for good. So a stop request only sets the token,
// and every wait looks at its token at least every kStopCheckInterval. (The build refuses both
// names in src/: cmake/CheckSourceRules.cmake.)
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tarnwick {

// How soon a waiting thread sees a stop request.
inline constexpr std::chrono::milliseconds kStopCheckInterval{50};

// Waits on `changed`, under `lock`, until `ready()` holds, `deadline` passes or a stop is
// requested through `stop`; returns ready(). Whoever requests the stop may notify `changed` to
// end the wait at once.
template <typename Ready>
bool waitUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, std::chrono::steady_clock::time_point deadline,
                       Ready ready) {
  while (!ready()) {
    const auto now = std::chrono::steady_clock::now();
    if (stop.stop_requested() || now >= deadline) return false;
    changed.wait_for(
        lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kStopCheckInterval));
  }
  return true;
}

template <typename Ready>
bool waitUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, Ready ready) {
  return waitUnlessStopped(changed, lock, stop, std::chrono::steady_clock::time_point::max(),
                           std::move(ready));
}

// Sleeps for `length`, or less when a stop is requested meanwhile. False when cut short.
bool sleepUnlessStopped(std::chrono::nanoseconds length, const std::stop_token& stop);

}  // namespace tarnwick
