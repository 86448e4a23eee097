#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/interrupts.h"
#include "platform/start_signals-posix.h"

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
// and received by one thread that waits for them with sigwait. Child programs get the mask and
// dispositions of the program's start back (see runProcess).
class PosixInterruptListener final : public InterruptListener {
 public:
  PosixInterruptListener(std::function<void()> onInterrupt,
                         std::function<void()> onSecondInterrupt) {
    (void)startSignals();  // before anything below changes them
    sigset_t blocked = interruptSignals();
    sigaddset(&blocked, kWakeSignal);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // A start with the signals ignored (a background job, nohup) would discard them instead of
    // leaving them pending for the listener.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    thread_ = std::thread([this, first = std::move(onInterrupt),
                           second = std::move(onSecondInterrupt)] { listen(first, second); });
  }

  ~PosixInterruptListener() override { stop(); }

  void stop() override {
    if (!thread_.joinable()) return;
    stopping_ = true;
    pthread_kill(thread_.native_handle(), kWakeSignal);
    thread_.join();
    if (handling_.joinable()) handling_.join();  // the handler ends the process
    // A request that came in meanwhile is still pending: unblocking delivers it, and it ends
    // the program the default way.
    sigset_t set = interruptSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }

 private:
  void listen(const std::function<void()>& first, const std::function<void()>& second) {
    sigset_t waitFor = interruptSignals();
    sigaddset(&waitFor, kWakeSignal);
    while (true) {
      int received = 0;
      if (sigwait(&waitFor, &received) != 0) continue;
      if (stopping_) return;
      if (received != SIGINT && received != SIGTERM) continue;
      if (!handling_.joinable()) {
        handling_ = std::thread(first);  // ends the process
      } else {
        second();  // ends the process
        return;
      }
    }
  }

  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::thread handling_;
};

}  // namespace

std::unique_ptr<InterruptListener> listenForInterrupts(std::function<void()> onInterrupt,
                                                       std::function<void()> onSecondInterrupt) {
  return std::make_unique<PosixInterruptListener>(std::move(onInterrupt),
                                                  std::move(onSecondInterrupt));
}

void endProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tarnwick::platform
