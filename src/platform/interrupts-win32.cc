#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/console.h"
#include "platform/interrupts.h"

namespace tarnwick::platform {
namespace {

// The console control handler runs on a thread the system starts for each event. Ctrl+C and
// Ctrl+Break only ask for a stop. For a close, logoff or shutdown event the handler must not
// return: the system would end the process at once, before the recording is saved; it waits
// instead, and the program ends the process when it has saved what it had.
class WindowsInterruptSubscription final : public InterruptSubscription {
 public:
  WindowsInterruptSubscription(std::function<void()> onFirst, std::function<void()> onAgain)
      : onFirst_(std::move(onFirst)), onAgain_(std::move(onAgain)) {
    {
      std::lock_guard guard(activeLock());
      active() = this;
    }
    SetConsoleCtrlHandler(&WindowsInterruptSubscription::onControl, TRUE);
  }

  ~WindowsInterruptSubscription() override {
    SetConsoleCtrlHandler(&WindowsInterruptSubscription::onControl, FALSE);
    std::lock_guard guard(activeLock());
    active() = nullptr;
  }

 private:
  static std::mutex& activeLock() {
    static std::mutex lock;
    return lock;
  }
  static WindowsInterruptSubscription*& active() {
    static WindowsInterruptSubscription* subscription = nullptr;
    return subscription;
  }

  static BOOL WINAPI onControl(DWORD event) {
    bool mustWait = false;
    switch (event) {
      case CTRL_C_EVENT:
      case CTRL_BREAK_EVENT:
        break;
      case CTRL_CLOSE_EVENT:
      case CTRL_LOGOFF_EVENT:
      case CTRL_SHUTDOWN_EVENT:
        mustWait = true;
        break;
      default:
        return FALSE;
    }
    {
      std::lock_guard guard(activeLock());
      WindowsInterruptSubscription* subscription = active();
      if (subscription == nullptr) return FALSE;
      if (subscription->interrupted_) subscription->onAgain_();  // ends the process
      subscription->interrupted_ = true;
      subscription->onFirst_();
    }
    if (mustWait) Sleep(INFINITE);  // the program ends the process once it has saved
    return TRUE;
  }

  std::function<void()> onFirst_;
  std::function<void()> onAgain_;
  bool interrupted_ = false;  // guarded by activeLock()
};

}  // namespace

std::unique_ptr<InterruptSubscription> subscribeToInterrupts(std::function<void()> onFirst,
                                                             std::function<void()> onAgain) {
  return std::make_unique<WindowsInterruptSubscription>(std::move(onFirst), std::move(onAgain));
}

void ignoreWriteFailureSignals() {}  // Windows has neither signal: writes simply fail

void endProcess(int status) {
  std::fflush(nullptr);
  restoreConsole();  // ExitProcess runs no exit handlers
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace tarnwick::platform
