// Which process is which over time: a process id is reused once its process is gone, so a
// process is known by its id and the time it started. The watch keeps this for every recording
// it starts, to tell after its own restart whether that recording still runs.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnwick::platform {

struct ProcessIdentity {
  long pid = 0;
  // The start in the platform's own unit (ticks since boot, or a FILETIME); 0 when the platform
  // cannot tell it, and then the id alone is compared.
  std::uint64_t startTime = 0;
};

// This process.
long currentProcessId();
// The identity of the process `pid` now, or nothing when there is none.
std::optional<ProcessIdentity> processIdentity(long pid);
// Whether the process `identity` names still runs (the same id and start).
bool processIsRunning(const ProcessIdentity& identity);

}  // namespace tarnwick::platform
