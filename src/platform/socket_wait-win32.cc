/*
 * Waits with WSAPoll on one socket; readiness and a passed limit look alike to the caller, who
 * must then try the socket itself.
 */
#include <winsock2.h>

#include <thread>

#include "platform/socket_wait.h"

namespace tarnwick::platform {

void waitForSocket(std::uintptr_t handle, bool forWrite, std::chrono::milliseconds limit) {
  const SOCKET socket = static_cast<SOCKET>(handle);
  if (socket == INVALID_SOCKET) {
    std::this_thread::sleep_for(limit);
    return;
  }
  WSAPOLLFD entry{};
  entry.fd = socket;
  entry.events = forWrite ? POLLWRNORM : POLLRDNORM;
  WSAPoll(&entry, 1, static_cast<INT>(limit.count()));
}

}  // namespace tarnwick::platform
