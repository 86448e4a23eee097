#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/interrupts.h"

namespace tarnwick::platform {
namespace {

// Wakes the listener when its delivery ends; never comes from outside.
constexpr int kWakeSignal = SIGUSR2;

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// The signals are blocked in the calling thread (and so in every thread it starts from now on)
// and received by one thread that waits for them with sigwait.
class PosixInterruptListener final : public InterruptListener {
 public:
  explicit PosixInterruptListener(std::function<void()> onInterrupt) {
    sigset_t blocked = interruptSignals();
    sigaddset(&blocked, kWakeSignal);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // A start with the signals ignored (a background job, nohup) would discard them instead of
    // leaving them pending for the listener.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    thread_ = std::thread([this, handler = std::move(onInterrupt)] { listen(handler); });
  }

  ~PosixInterruptListener() override { stop(); }

  void stop() override {
    if (!thread_.joinable()) return;
    stopping_ = true;
    pthread_kill(thread_.native_handle(), kWakeSignal);
    thread_.join();
    // A request that came in meanwhile is still pending: unblocking delivers it, and it ends
    // the program the default way.
    sigset_t set = interruptSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }

 private:
  void listen(const std::function<void()>& handler) {
    sigset_t waitFor = interruptSignals();
    sigaddset(&waitFor, kWakeSignal);
    while (true) {
      int received = 0;
      if (sigwait(&waitFor, &received) != 0) continue;
      if (stopping_) return;
      if (received == SIGINT || received == SIGTERM) {
        handler();  // ends the process
        return;
      }
    }
  }

  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<InterruptListener> listenForInterrupts(std::function<void()> onInterrupt) {
  return std::make_unique<PosixInterruptListener>(std::move(onInterrupt));
}

void endProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tarnwick::platform
