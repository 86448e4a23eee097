// What `watch --status FOLDER` prints: what the watch in a folder is doing, from its state file
// and its lock alone, without a call to the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "watch/watch_state.h"

namespace tarnwick::watch {

// The report on `state`, kept in `folder`; `holder`: the process id the lock names when a watch
// holds it, "" when one holds it without saying, nothing when no watch runs.
std::string statusReport(const std::string& folder, const WatchState& state,
                         const std::optional<std::string>& holder, std::int64_t unixNow);

// "2026-12-18 01:23:45 UTC".
std::string utcText(std::int64_t unixSeconds);

}  // namespace tarnwick::watch
