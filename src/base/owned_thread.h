// The one way an object runs work of its own on a thread: the thread gets a stop token of its
// own, which a stop of its owner's token (a recording's, say) also requests, and it is stopped
// and joined when it goes, so no thread outlives what it works on.
#pragma once

#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace tarnwick {

class OwnedThread {
 public:
  // Starts `work(stop)` on a new thread; `stop` is requested by requestStop(), by the end of
  // this object, and by a stop of `ownerStop`.
  template <typename Work>
  OwnedThread(std::stop_token ownerStop, Work&& work) : thread_(std::forward<Work>(work)) {
    bridge_.emplace(std::move(ownerStop), RequestStop{&thread_});
  }
  ~OwnedThread() {
    bridge_.reset();  // waits for a stop of the owner that is running now
    thread_.request_stop();
    join();
  }
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;

  void requestStop() { thread_.request_stop(); }
  // Waits for the work to end; at once when it has.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct RequestStop {
    std::jthread* thread;
    void operator()() const { thread->request_stop(); }
  };

  std::jthread thread_;
  std::optional<std::stop_callback<RequestStop>> bridge_;
};

}  // namespace tarnwick
