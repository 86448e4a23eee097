// How long a recording waits for its Space's replay: the service often publishes a replay only
// several minutes after the Space ends. Recordings and the watch, which passes it on to each of
// its recordings, share the default.
#pragma once

#include <cstdint>

namespace tarnwick {

// After a live Space ends, how long the replay is waited for by default (15 minutes).
inline constexpr std::int64_t kDefaultReplayWaitSec = 900;

}  // namespace tarnwick
