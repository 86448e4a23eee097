// Fetching a list of segments with many requests in flight while handing them over strictly in
// list order, each as soon as every segment before it has been handed over or given up. The list
// may grow while the fetch runs (a live playlist), or be known whole at the start (a replay).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "record/hls_playlist.h"
#include "record/segment_fetch.h"
#include "service/body_buffer.h"
#include "service/concurrent_transfers.h"

namespace tarnwick {

struct OrderedFetchPlan {
  // Segments in flight or fetched and waiting for their turn, at most; 1 fetches one at a time.
  std::size_t concurrency = 16;
  // Memory for segments fetched and waiting for their turn and for those in flight. The segment
  // whose turn it is may always grow to `largestSegment` (the most one segment may have, kept
  // for it within the budget); the others share the rest in list order, each charged its
  // announced length, or what it holds plus `unknownLengthStep` when none is announced. A
  // transfer at its share pauses until bytes are handed over; none starts without a step of room.
  std::size_t memoryBudget = 128 * 1024 * 1024;
  std::size_t largestSegment = kSegmentMaxBytes;
  std::size_t unknownLengthStep = kBodyGrowthStep;
  // Tries per segment, and the pause before the second one (each later pause is twice the one
  // before). A segment waiting to be tried again holds up no other transfer.
  int attempts = 3;
  std::chrono::milliseconds firstPause{500};
  // Whether a failed segment may be tried again (a live one only while its playlist lists it);
  // none: as `attempts` allows.
  std::function<bool(std::size_t position)> mayRetry;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // What every segment request carries.
  MediaAccess media;
  // A stop request ends the fetch at once, with an error.
  std::stop_token stop;
};

struct SegmentHandlers {
  // A fetched segment, in list order. An error stops the fetch and is returned.
  std::function<Status(std::size_t position, Segment segment)> fetched;
  // A segment that failed on every try, at its place in the order, with the last error.
  std::function<void(std::size_t position, const Error& error)> missing;
};

// The fetch itself, for a list that grows: the caller adds segments and drives it step by step.
class OrderedSegmentFetch {
 public:
  using Clock = std::chrono::steady_clock;

  // `transfers`, `plan` and `handlers` must outlive the fetch.
  OrderedSegmentFetch(ConcurrentTransfers& transfers, const OrderedFetchPlan& plan,
                      const SegmentHandlers& handlers);

  // Adds a segment after those added before and returns its position. With `giveUpAt`, each of
  // its tries ends by then at the latest, and no try starts after it: it is missing from then on.
  std::size_t add(MediaSegment segment,
                  std::optional<Clock::time_point> giveUpAt = std::nullopt);

  // Starts what may start, waits up to `limit` for transfers to end and hands over every segment
  // whose turn has come. Fails with the error of a handler, or when stopped.
  Status step(std::chrono::milliseconds limit);

  // Every segment added has been handed over.
  bool idle() const { return slots_.empty(); }

  // Gives up every segment not fetched yet, with `reason`, and hands over all there are: the
  // fetched ones in their turn, the others as missing. Transfers still running are left alone.
  Status giveUp(const std::string& reason);

 private:
  struct Slot;

  void startNewSegments();
  void startDueRetries();
  void startTry(std::size_t position);
  Status handOverDone();
  void settle(Slot& slot, std::size_t position, Result<HttpResponse> answer);
  std::size_t shareBudget();
  std::chrono::milliseconds waitLimit(std::chrono::milliseconds limit) const;

  struct Slot {
    enum class State { Queued, InFlight, WaitingToRetry, Done };
    MediaSegment segment;
    std::optional<Clock::time_point> giveUpAt;
    State state = State::Queued;
    int attempt = 0;
    Clock::time_point retryAt;
    Result<Segment> outcome = fail("not fetched");
  };

  ConcurrentTransfers& transfers_;
  const OrderedFetchPlan& plan_;
  const SegmentHandlers& handlers_;
  const std::size_t window_;
  std::size_t next_ = 0;    // the position handed over next; slots_.front() belongs to it
  std::deque<Slot> slots_;  // positions next_, next_ + 1, ... in order
};

// Fetches a whole list, returning once every segment is handed over.
Status fetchSegmentsInOrder(ConcurrentTransfers& transfers,
                            const std::vector<MediaSegment>& segments, const OrderedFetchPlan& plan,
                            const SegmentHandlers& handlers);

}  // namespace tarnwick
