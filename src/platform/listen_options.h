// Socket options that differ between systems for a server on a fixed port.
#pragma once

namespace tarnwick::platform {

// Whether a listening socket should set SO_REUSEADDR. On POSIX systems it only lets a server
// listen again while old connections of its port linger in TIME_WAIT; on Windows it would let
// another program take over a port in use, so there it stays off.
bool reuseAddressWhenListening();

}  // namespace tarnwick::platform
