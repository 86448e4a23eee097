/*
 * Takes the signal state once, in a static filled on the first call; later calls return the same
 * copy, whatever has changed since.
 */
#include "platform/start_signals-posix.h"

#include <pthread.h>

namespace tarnwick::platform {

const StartSignals& startSignals() {
  static const StartSignals taken = [] {
    StartSignals state;
    // With no new set given, this only reads the mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &state.mask);
    sigemptyset(&state.ignored);
    for (int signal : kChangedSignals) {
      struct sigaction action {};
      if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
        sigaddset(&state.ignored, signal);
      }
    }
    return state;
  }();
  return taken;
}

}  // namespace tarnwick::platform
