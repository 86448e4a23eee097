#include "chat/exit_gate.h"

#include <cstdlib>
#include <mutex>

namespace tarnwick {
namespace {

// Never destroyed: the task may still reach for it while the process ends.
std::mutex& gate() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

extern "C" void closeExitGate() { gate().lock(); }  // held until the process is gone

}  // namespace

ExitGatePass::ExitGatePass() { gate().lock(); }
ExitGatePass::~ExitGatePass() { gate().unlock(); }

void armExitGate() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(closeExitGate); });
}

}  // namespace tarnwick
