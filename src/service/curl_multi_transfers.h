// Concurrent transfers over libcurl's multi interface.
#pragma once

#include <cstddef>
#include <memory>

#include "service/concurrent_transfers.h"

namespace tarnwick {

// Transfers set up exactly like the one-at-a-time client's, up to `maxConnections` at once over
// at most that many connections, which stay open and are reused for later requests.
std::unique_ptr<ConcurrentTransfers> makeCurlMultiTransfers(std::size_t maxConnections);

}  // namespace tarnwick
