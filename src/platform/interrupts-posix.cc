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

// A closed terminal (SIGHUP) stops a recording like SIGTERM, unless the program was started
// to outlive its terminal (nohup ignores SIGHUP): that wish is kept.
bool hangUpIsAStop() { return !sigismember(&startSignals().ignored, SIGHUP); }

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (hangUpIsAStop()) sigaddset(&set, SIGHUP);
  return set;
}

bool isInterrupt(int signal) {
  return signal == SIGINT || signal == SIGTERM || (signal == SIGHUP && hangUpIsAStop());
}

// The signals are blocked in the calling thread (and so in every thread it starts from now on)
// and received by one thread that waits for them with sigwait, so that no handler ever runs in
// the middle of the program's own work. Child programs get the mask and dispositions of the
// program's start back (see runProcess).
class PosixInterruptSubscription final : public InterruptSubscription {
 public:
  PosixInterruptSubscription(std::function<void()> onFirst, std::function<void()> onAgain) {
    (void)startSignals();  // before anything below changes them
    sigset_t blocked = interruptSignals();
    sigaddset(&blocked, kWakeSignal);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // A start with the signals ignored (a background job, nohup) would discard them instead of
    // leaving them pending for the listener.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    listener_ = std::thread(
        [this, first = std::move(onFirst), again = std::move(onAgain)] { listen(first, again); });
  }

  ~PosixInterruptSubscription() override {
    stopping_ = true;
    pthread_kill(listener_.native_handle(), kWakeSignal);
    listener_.join();
    // A request that came in meanwhile is still pending: unblocking delivers it, and it ends
    // the program the default way.
    sigset_t set = interruptSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }

 private:
  void listen(const std::function<void()>& first, const std::function<void()>& again) {
    sigset_t waitFor = interruptSignals();
    sigaddset(&waitFor, kWakeSignal);
    bool interrupted = false;
    while (true) {
      int received = 0;
      if (sigwait(&waitFor, &received) != 0) continue;
      if (stopping_) return;
      if (!isInterrupt(received)) continue;
      if (interrupted) again();  // ends the process
      interrupted = true;
      first();
    }
  }

  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

}  // namespace

std::unique_ptr<InterruptSubscription> subscribeToInterrupts(std::function<void()> onFirst,
                                                             std::function<void()> onAgain) {
  return std::make_unique<PosixInterruptSubscription>(std::move(onFirst), std::move(onAgain));
}

void ignoreWriteFailureSignals() {
  (void)startSignals();  // children get the dispositions of the program's start back
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void endProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tarnwick::platform
