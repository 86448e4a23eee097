// Several requests in flight at once over a few kept connections. The caller decides what to
// start and when; the transfers only carry the requests and hand back whatever has ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "service/http_client.h"

namespace tarnwick {

struct FinishedTransfer {
  std::size_t tag = 0;  // as given to start()
  Result<HttpResponse> answer;
};

// How far one transfer in flight has come.
struct TransferProgress {
  std::size_t tag = 0;
  std::optional<std::size_t> announced;  // the length its answer announces, once known
  std::size_t received = 0;              // body bytes it holds so far
};

class ConcurrentTransfers {
 public:
  virtual ~ConcurrentTransfers() = default;
  // Starts `request`; its result comes back from waitForFinished() under `tag`.
  virtual void start(std::size_t tag, HttpRequest request) = 0;
  // Waits until at least one started transfer has ended or `limit` has passed, and returns the
  // transfers that ended (none when the time ran out first, or when a transfer paused at what
  // it is allowed to hold).
  virtual std::vector<FinishedTransfer> waitForFinished(std::chrono::milliseconds limit) = 0;

  // The transfers in flight and how far each has come; none known by default.
  virtual std::vector<TransferProgress> progress() const { return {}; }
  // Lets the transfer `tag` hold at most `bytes` of its body: past that it pauses, holding what it
  // has and leaving the rest with the server, until a later call allows more. Without a call
  // (and by default) a transfer holds as much as its request allows.
  virtual void allow(std::size_t tag, std::size_t bytes) {
    (void)tag;
    (void)bytes;
  }
};

// Carries the requests through `client` one at a time, in the order started: for clients that
// cannot run transfers side by side (test stand-ins among them).
std::unique_ptr<ConcurrentTransfers> oneAtATimeTransfers(HttpClient& client);

}  // namespace tarnwick
