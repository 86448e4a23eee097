#include "record/ordered_segment_fetch.h"

#include <algorithm>
#include <deque>

#include "record/segment_fetch.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;

// Without a retry due, waiting is only cut into slices; the transfers keep their own limits.
constexpr std::chrono::milliseconds kLongestWait{1000};

// One segment between its first request and its hand-over.
struct Slot {
  enum class State { InFlight, WaitingToRetry, Done };
  State state = State::InFlight;
  int attempt = 1;
  Clock::time_point retryAt;
  Result<Segment> outcome = fail("not fetched");
};

class OrderedFetch {
 public:
  OrderedFetch(ConcurrentTransfers& transfers, const std::vector<std::string>& addresses,
               const OrderedFetchPlan& plan, const SegmentHandlers& handlers)
      : transfers_(transfers),
        addresses_(addresses),
        plan_(plan),
        handlers_(handlers),
        window_(std::max<std::size_t>(1, plan.concurrency)) {}

  Status run() {
    while (next_ < addresses_.size()) {
      if (plan_.stop.stop_requested()) return fail("stopped");
      startNewSegments();
      startDueRetries();
      const std::size_t before = next_;
      if (auto handed = handOverDone(); !handed) return handed;
      if (next_ != before) continue;  // room in the window: start more before waiting
      for (FinishedTransfer& finished : transfers_.waitForFinished(waitLimit())) {
        settle(slotOf(finished.tag), std::move(finished.answer));
      }
    }
    return {};
  }

 private:
  // Fills the window (positions next_ .. next_ + window_ - 1 are in the slots) as far as the
  // memory budget allows; the first slot is always taken, so the fetch never stalls.
  void startNewSegments() {
    while (slots_.size() < window_ && next_ + slots_.size() < addresses_.size()) {
      if (!slots_.empty() && memoryCommitted() + expectedSegmentBytes() > plan_.memoryBudget) {
        return;
      }
      const std::size_t position = next_ + slots_.size();
      slots_.emplace_back();
      transfers_.start(position, segmentRequest(addresses_[position], plan_.media));
    }
  }

  // Held segments' bytes, and those that in-flight ones (or ones waiting to be tried again) are
  // expected to bring.
  std::size_t memoryCommitted() const {
    std::size_t bytes = 0;
    for (const Slot& slot : slots_) {
      const bool held = slot.state == Slot::State::Done && slot.outcome;
      bytes += held ? slot.outcome->audio.size() : expectedSegmentBytes();
    }
    return bytes;
  }

  std::size_t expectedSegmentBytes() const {
    return largestSeen_ > 0 ? largestSeen_ : plan_.largestSegment;
  }

  void startDueRetries() {
    const Clock::time_point now = plan_.now();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (slot.state != Slot::State::WaitingToRetry || slot.retryAt > now) continue;
      slot.state = Slot::State::InFlight;
      ++slot.attempt;
      transfers_.start(next_ + i, segmentRequest(addresses_[next_ + i], plan_.media));
    }
  }

  Status handOverDone() {
    while (!slots_.empty() && slots_.front().state == Slot::State::Done) {
      Slot slot = std::move(slots_.front());
      slots_.pop_front();
      const std::size_t position = next_++;
      if (!slot.outcome) {
        handlers_.missing(position, slot.outcome.error());
      } else if (auto handled = handlers_.fetched(position, std::move(*slot.outcome)); !handled) {
        return handled;
      }
    }
    return {};
  }

  void settle(Slot& slot, Result<HttpResponse> answer) {
    slot.outcome = segmentFromAnswer(std::move(answer));
    if (slot.outcome) largestSeen_ = std::max(largestSeen_, slot.outcome->audio.size());
    if (slot.outcome || slot.attempt >= plan_.attempts) {
      slot.state = Slot::State::Done;
      return;
    }
    slot.state = Slot::State::WaitingToRetry;
    slot.retryAt = plan_.now() + plan_.firstPause * (1 << (slot.attempt - 1));
  }

  Slot& slotOf(std::size_t position) { return slots_[position - next_]; }

  // Until the earliest retry is due, or a slice of waiting when none is.
  std::chrono::milliseconds waitLimit() const {
    std::chrono::milliseconds limit = kLongestWait;
    const Clock::time_point now = plan_.now();
    for (const Slot& slot : slots_) {
      if (slot.state != Slot::State::WaitingToRetry) continue;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(slot.retryAt - now);
      limit = std::clamp(left, std::chrono::milliseconds(0), limit);
    }
    return limit;
  }

  ConcurrentTransfers& transfers_;
  const std::vector<std::string>& addresses_;
  const OrderedFetchPlan& plan_;
  const SegmentHandlers& handlers_;
  const std::size_t window_;
  std::size_t next_ = 0;    // the position handed over next; slots_.front() belongs to it
  std::deque<Slot> slots_;  // positions next_, next_ + 1, ... in order
  std::size_t largestSeen_ = 0;
};

}  // namespace

Status fetchSegmentsInOrder(ConcurrentTransfers& transfers,
                            const std::vector<std::string>& addresses, const OrderedFetchPlan& plan,
                            const SegmentHandlers& handlers) {
  return OrderedFetch(transfers, addresses, plan, handlers).run();
}

}  // namespace tarnwick
