/*
 * Sleeps in slices of at most kStopCheckInterval towards an end fixed at the start, so slices that
 * overrun do not add up.
 */
#include "base/stop_wait.h"

#include <thread>

namespace tarnwick {

bool sleepUnlessStopped(std::chrono::nanoseconds length, const std::stop_token& stop) {
  const auto end = std::chrono::steady_clock::now() + length;
  // A stop already requested gives false even for a zero length.
  while (!stop.stop_requested()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, kStopCheckInterval));
  }
  return false;
}

}  // namespace tarnwick
