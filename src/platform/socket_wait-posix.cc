/*
 * Waits with poll on one descriptor and drops the result, so a caller learns whether it is ready
 * only by trying the socket.
 */
#include <poll.h>

#include <thread>

#include "platform/socket_wait.h"

namespace tarnwick::platform {

void waitForSocket(std::uintptr_t handle, bool forWrite, std::chrono::milliseconds limit) {
  const int fd = static_cast<int>(handle);
  if (fd < 0) {
    std::this_thread::sleep_for(limit);
    return;
  }
  pollfd entry{.fd = fd, .events = static_cast<short>(forWrite ? POLLOUT : POLLIN), .revents = 0};
  ::poll(&entry, 1, static_cast<int>(limit.count()));
}

}  // namespace tarnwick::platform
