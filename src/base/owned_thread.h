// The one way an object runs work of its own on a thread: the thread gets a stop token of its
// own, which a stop of its owner's token (a recording's, say) also requests, and it is stopped
// and joined when it goes, so no thread outlives what it works on.
//
// No stop callback carries the owner's stop over (base/stop_wait.h says why): a small relay
// thread looks at the owner's token every kStopCheckInterval until the work's own stop.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace tarnwick {

class OwnedThread {
 public:
  // Starts `work(stop)` on a new thread; `stop` is requested by requestStop(), by the end of
  // this object, and, within kStopCheckInterval, by a stop of `ownerStop`.
  template <typename Work>
  OwnedThread(std::stop_token ownerStop, Work&& work)
      : work_(std::forward<Work>(work)),
        relay_([this, ownerStop = std::move(ownerStop)] { relayOwnerStop(ownerStop); }) {}
  ~OwnedThread();
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;

  void requestStop() { work_.request_stop(); }
  // Waits for the work to end; at once when it has.
  void join() {
    if (work_.joinable()) work_.join();
  }

 private:
  // Requests the work's stop once `ownerStop` is requested; ends then, or at the work's stop.
  void relayOwnerStop(const std::stop_token& ownerStop);

  std::mutex relayMutex_;
  std::condition_variable relayWake_;  // the end of this object, for the relay to go at once
  std::jthread work_;
  std::thread relay_;  // after work_: it stops work_
};

}  // namespace tarnwick
