// The signal mask and the dispositions the program started with, taken before the interrupt
// listener changes them, so that child programs can start with them again.
#pragma once

#include <signal.h>

namespace tarnwick::platform {

struct StartSignals {
  sigset_t mask;
  sigset_t ignored;  // signals whose disposition was SIG_IGN
};

// Taken on the first call; call it before changing the mask or a disposition.
const StartSignals& startSignals();

// The signals whose disposition the program may change while it runs.
inline constexpr int kChangedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR2};

}  // namespace tarnwick::platform
