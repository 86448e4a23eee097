// Several requests in flight at once over a few kept connections. The caller decides what to
// start and when; the transfers only carry the requests and hand back whatever has ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/error.h"
#include "service/http_client.h"

namespace tarnwick {

struct FinishedTransfer {
  std::size_t tag = 0;  // as given to start()
  Result<HttpResponse> answer;
};

class ConcurrentTransfers {
 public:
  virtual ~ConcurrentTransfers() = default;
  // Starts `request`; its result comes back from waitForFinished() under `tag`.
  virtual void start(std::size_t tag, HttpRequest request) = 0;
  // Waits until at least one started transfer has ended or `limit` has passed, and returns the
  // transfers that ended (none when the time ran out first).
  virtual std::vector<FinishedTransfer> waitForFinished(std::chrono::milliseconds limit) = 0;
};

// Carries the requests through `client` one at a time, in the order started: for clients that
// cannot run transfers side by side (test stand-ins among them).
std::unique_ptr<ConcurrentTransfers> oneAtATimeTransfers(HttpClient& client);

}  // namespace tarnwick
