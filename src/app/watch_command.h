// The `watch` command: its flags' checks and its run operation, which sets up the watcher with
// the real service, child processes and interrupts.
#pragma once

#include "app/command_outcome.h"
#include "app/settings.h"
#include "base/console.h"
#include "base/error.h"
#include "watch/watcher.h"

namespace tarnwick {

inline constexpr std::int64_t kMinWatchIntervalSec = 10;
inline constexpr std::int64_t kMaxWatchIntervalSec = 86400;

// The usage errors of the watch's flags: no users at all, a name that is no screen name, an
// interval out of range.
Status checkWatchFlags(const Settings& settings);

// The watcher's options from the settings, every wait divided by Settings::watchSpeedup.
watch::WatchOptions watchOptions(const Settings& settings, std::vector<std::string> screenNames);

// Prints every outcome on `console`; fails after a "[-] " line.
CommandOutcome runWatchCommand(const Settings& settings, Console& console);

}  // namespace tarnwick
