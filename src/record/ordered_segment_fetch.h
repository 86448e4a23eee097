// Fetching a list of segments with many requests in flight while handing them over strictly in
// list order, each as soon as every segment before it has been handed over or given up.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "record/segment_fetch.h"
#include "service/concurrent_transfers.h"

namespace tarnwick {

struct OrderedFetchPlan {
  // Segments in flight or fetched and waiting for their turn, at most; 1 fetches one at a time.
  std::size_t concurrency = 16;
  // Memory for segments fetched and waiting for their turn, and for those in flight (each
  // counted as large as the largest segment so far, or as `largestSegment` before the first
  // arrives): with large segments the fetch keeps fewer in flight rather than hold more. The
  // segment whose turn it is is always fetched.
  std::size_t memoryBudget = 128 * 1024 * 1024;
  std::size_t largestSegment = kSegmentMaxBytes;
  // Tries per segment, and the pause before the second one (each later pause is twice the one
  // before). A segment waiting to be tried again holds up no other transfer.
  int attempts = 3;
  std::chrono::milliseconds firstPause{500};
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

Status fetchSegmentsInOrder(ConcurrentTransfers& transfers,
                            const std::vector<std::string>& addresses, const OrderedFetchPlan& plan,
                            const SegmentHandlers& handlers);

}  // namespace tarnwick
