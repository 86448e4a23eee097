/*
 * Looks up what the id names now and compares starts; a remembered start of 0 matches any.
 */
#include "platform/process_identity.h"

namespace tarnwick::platform {

bool processIsRunning(const ProcessIdentity& identity) {
  const std::optional<ProcessIdentity> now = processIdentity(identity.pid);
  return now && (identity.startTime == 0 || now->startTime == identity.startTime);
}

}  // namespace tarnwick::platform
