/*
 * The POSIX answer is a constant, fixed when the program is built.
 */
#include "platform/listen_options.h"

namespace tarnwick::platform {

bool reuseAddressWhenListening() { return true; }

}  // namespace tarnwick::platform
