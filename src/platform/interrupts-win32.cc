#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/interrupts.h"

namespace tarnwick::platform {
namespace {

// The console control handler runs on a thread the system starts. It hands the event to the
// listener thread and then waits: returning would let the system end the process (for a close
// event) before the recording is saved. The listener ends the process itself.
class WindowsInterruptListener final : public InterruptListener {
 public:
  WindowsInterruptListener(std::function<void()> onInterrupt,
                           std::function<void()> onSecondInterrupt)
      : handler_(std::move(onInterrupt)), secondHandler_(std::move(onSecondInterrupt)) {
    active() = this;
    thread_ = std::thread([this] { listen(); });
    SetConsoleCtrlHandler(&WindowsInterruptListener::onControl, TRUE);
  }

  ~WindowsInterruptListener() override { stop(); }

  void stop() override {
    if (!thread_.joinable()) return;
    SetConsoleCtrlHandler(&WindowsInterruptListener::onControl, FALSE);
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    active() = nullptr;
  }

 private:
  static WindowsInterruptListener*& active() {
    static WindowsInterruptListener* listener = nullptr;
    return listener;
  }

  static BOOL WINAPI onControl(DWORD event) {
    switch (event) {
      case CTRL_C_EVENT:
      case CTRL_BREAK_EVENT:
      case CTRL_CLOSE_EVENT:
      case CTRL_LOGOFF_EVENT:
      case CTRL_SHUTDOWN_EVENT:
        break;
      default:
        return FALSE;
    }
    WindowsInterruptListener* listener = active();
    if (listener == nullptr) return FALSE;
    bool again = false;
    {
      std::lock_guard guard(listener->lock_);
      if (listener->stopping_) return FALSE;
      again = listener->interrupted_;
      listener->interrupted_ = true;
    }
    if (again) listener->secondHandler_();  // ends the process
    listener->wake_.notify_all();
    Sleep(INFINITE);  // the listener ends the process
    return TRUE;
  }

  void listen() {
    std::unique_lock guard(lock_);
    wake_.wait(guard, [this] { return stopping_ || interrupted_; });
    if (stopping_) return;
    guard.unlock();
    handler_();
  }

  std::function<void()> handler_;
  std::function<void()> secondHandler_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool interrupted_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<InterruptListener> listenForInterrupts(std::function<void()> onInterrupt,
                                                       std::function<void()> onSecondInterrupt) {
  return std::make_unique<WindowsInterruptListener>(std::move(onInterrupt),
                                                    std::move(onSecondInterrupt));
}

void endProcess(int status) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace tarnwick::platform
