#include "base/owned_thread.h"

#include "base/stop_wait.h"

namespace tarnwick {

OwnedThread::~OwnedThread() {
  work_.request_stop();
  {
    // A relay between its look at the stop and its wait holds the mutex: the wake waits for it.
    std::lock_guard guard(relayMutex_);
  }
  relayWake_.notify_all();
  relay_.join();
  join();
}

void OwnedThread::relayOwnerStop(const std::stop_token& ownerStop) {
  std::unique_lock lock(relayMutex_);
  if (waitUnlessStopped(relayWake_, lock, work_.get_stop_token(),
                        [&ownerStop] { return ownerStop.stop_requested(); })) {
    work_.request_stop();
  }
}

}  // namespace tarnwick
