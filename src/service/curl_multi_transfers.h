// Concurrent transfers over libcurl's multi interface.
#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>

#include "service/concurrent_transfers.h"
#include "service/http_client.h"

namespace tarnwick {

// Transfers set up under `policy`, up to `maxConnections` at once over at most that many
// connections, which stay open and are reused for later requests. A stop requested through
// `stop` wakes a waiting caller within kStopCheckInterval and ends every transfer in flight as a
// failed one.
std::unique_ptr<ConcurrentTransfers> makeCurlMultiTransfers(std::size_t maxConnections,
                                                            const TransferPolicy& policy,
                                                            std::stop_token stop);

}  // namespace tarnwick
