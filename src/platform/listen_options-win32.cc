/*
 * The Windows answer is a constant that tells callers to leave SO_REUSEADDR unset.
 */
#include "platform/listen_options.h"

namespace tarnwick::platform {

bool reuseAddressWhenListening() { return false; }

}  // namespace tarnwick::platform
