// Waiting for a socket without reading from it, so that a caller can wait outside any lock and
// do the reading itself afterwards.
#pragma once

#include <chrono>
#include <cstdint>

namespace tarnwick::platform {

// Returns when the socket `handle` (a native descriptor) has data or an end to read, or room to
// write when `forWrite`, or when `limit` has passed. An invalid handle just waits the limit.
void waitForSocket(std::uintptr_t handle, bool forWrite, std::chrono::milliseconds limit);

}  // namespace tarnwick::platform
