// Keeps background tasks from touching the process's shared state once the process has begun
// to end. Tasks that are never awaited (the live chat) do all their work that uses library
// state (TLS, files, the console) while holding a pass; the exit handler takes the gate for good
// before the libraries clean up, so such a task can only be blocked while waiting outside it.
#pragma once

namespace tarnwick {

class ExitGatePass {
 public:
  // Blocks for good once the process is ending: the task then stays parked until it is cut off.
  ExitGatePass();
  ~ExitGatePass();
  ExitGatePass(const ExitGatePass&) = delete;
  ExitGatePass& operator=(const ExitGatePass&) = delete;
};

// Registers the exit handler (once). Call it before starting a task that uses passes, after the
// libraries it uses have been initialised, so that the handler runs before their clean-up.
void armExitGate();

}  // namespace tarnwick
