#include "record/ordered_segment_fetch.h"

#include <algorithm>

#include "record/segment_fetch.h"

namespace tarnwick {
namespace {

// Without a retry due, waiting is only cut into slices; the transfers keep their own limits.
constexpr std::chrono::milliseconds kLongestWait{1000};

}  // namespace

OrderedSegmentFetch::OrderedSegmentFetch(ConcurrentTransfers& transfers,
                                         const OrderedFetchPlan& plan,
                                         const SegmentHandlers& handlers)
    : transfers_(transfers),
      plan_(plan),
      handlers_(handlers),
      window_(std::max<std::size_t>(1, plan.concurrency)) {}

std::size_t OrderedSegmentFetch::add(MediaSegment segment,
                                     std::optional<Clock::time_point> giveUpAt) {
  slots_.push_back(Slot{.segment = std::move(segment), .giveUpAt = giveUpAt});
  return next_ + slots_.size() - 1;
}

Status OrderedSegmentFetch::step(std::chrono::milliseconds limit) {
  while (true) {
    if (plan_.stop.stop_requested()) return fail("stopped");
    startNewSegments();
    startDueRetries();
    const std::size_t before = next_;
    if (auto handed = handOverDone(); !handed) return handed;
    if (next_ == before) break;  // room in the window: start more before waiting
  }
  if (slots_.empty()) return {};
  (void)shareBudget();
  for (FinishedTransfer& finished : transfers_.waitForFinished(waitLimit(limit))) {
    const std::size_t position = finished.tag;
    if (position < next_ || position - next_ >= slots_.size()) continue;
    settle(slots_[position - next_], position, std::move(finished.answer));
  }
  if (plan_.stop.stop_requested()) return fail("stopped");
  return handOverDone();
}

Status OrderedSegmentFetch::giveUp(const std::string& reason) {
  for (Slot& slot : slots_) {
    if (slot.state == Slot::State::Done) continue;
    slot.outcome = fail(reason);
    slot.state = Slot::State::Done;
  }
  return handOverDone();
}

// Fills the window (the first window_ slots) as far as the memory budget allows; the first slot
// is always started, so the fetch never stalls.
void OrderedSegmentFetch::startNewSegments() {
  const std::size_t reach = std::min(window_, slots_.size());
  std::size_t committed = shareBudget();
  for (std::size_t i = 0; i < reach; ++i) {
    if (slots_[i].state != Slot::State::Queued) continue;
    if (i > 0 && committed + plan_.unknownLengthStep > plan_.memoryBudget) return;
    startTry(next_ + i);
    if (i > 0) {
      transfers_.allow(next_ + i, plan_.unknownLengthStep);
      committed += plan_.unknownLengthStep;
    }
  }
}

// Tells every transfer in flight how much it may hold, and returns the memory committed: the
// held segments, the room kept for the first slot, and the shares of the others. The first slot
// always has room for the largest segment, whatever it announces: whichever slot comes first
// next may grow to that while the others keep what they hold, so the sum stays in the budget.
// A share is never below what its transfer holds already.
std::size_t OrderedSegmentFetch::shareBudget() {
  std::size_t committed = plan_.largestSegment;
  for (const Slot& slot : slots_) {
    if (slot.state == Slot::State::Done && slot.outcome) committed += slot.outcome->audio.size();
  }
  if (!slots_.empty() && slots_.front().state == Slot::State::InFlight) {
    transfers_.allow(next_, plan_.largestSegment);
  }
  std::vector<TransferProgress> progress = transfers_.progress();
  std::erase_if(progress, [&](const TransferProgress& transfer) {
    return transfer.tag <= next_ || transfer.tag - next_ >= slots_.size();
  });
  // What the others hold is spent already; room to grow goes to them in list order.
  for (const TransferProgress& transfer : progress) committed += transfer.received;
  std::ranges::sort(progress, {}, &TransferProgress::tag);
  for (const TransferProgress& transfer : progress) {
    const std::size_t announced = transfer.announced.value_or(0);
    const std::size_t need = announced > 0 ? std::min(announced, plan_.largestSegment)
                                           : transfer.received + plan_.unknownLengthStep;
    const std::size_t left = plan_.memoryBudget > committed ? plan_.memoryBudget - committed : 0;
    const std::size_t growth =
        std::min(need > transfer.received ? need - transfer.received : 0, left);
    transfers_.allow(transfer.tag, transfer.received + growth);
    committed += growth;
  }
  return committed;
}

void OrderedSegmentFetch::startDueRetries() {
  const Clock::time_point now = plan_.now();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.state != Slot::State::WaitingToRetry || slot.retryAt > now) continue;
    startTry(next_ + i);
  }
}

void OrderedSegmentFetch::startTry(std::size_t position) {
  Slot& slot = slots_[position - next_];
  const Clock::time_point now = plan_.now();
  if (slot.giveUpAt && now >= *slot.giveUpAt) {
    if (slot.attempt == 0) slot.outcome = fail("not fetched in time");
    slot.state = Slot::State::Done;
    return;
  }
  HttpRequest request = segmentRequest(slot.segment.address, plan_.media);
  request.maxBodyBytes = std::min(request.maxBodyBytes, plan_.largestSegment);
  if (slot.giveUpAt) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*slot.giveUpAt - now);
    request.timeout = std::min(request.timeout, left);
  }
  slot.state = Slot::State::InFlight;
  ++slot.attempt;
  transfers_.start(position, std::move(request));
}

Status OrderedSegmentFetch::handOverDone() {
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

void OrderedSegmentFetch::settle(Slot& slot, std::size_t position, Result<HttpResponse> answer) {
  slot.outcome = segmentFromAnswer(std::move(answer));
  const bool triesLeft =
      slot.attempt < plan_.attempts && (!plan_.mayRetry || plan_.mayRetry(position));
  if (slot.outcome || !triesLeft) {
    slot.state = Slot::State::Done;
    return;
  }
  slot.state = Slot::State::WaitingToRetry;
  slot.retryAt = plan_.now() + plan_.firstPause * (1 << std::min(slot.attempt - 1, 16));
}

// Until the earliest retry is due, or a slice of waiting (at most `limit`) when none is.
std::chrono::milliseconds OrderedSegmentFetch::waitLimit(std::chrono::milliseconds limit) const {
  limit = std::min(limit, kLongestWait);
  const Clock::time_point now = plan_.now();
  for (const Slot& slot : slots_) {
    if (slot.state != Slot::State::WaitingToRetry) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(slot.retryAt - now);
    limit = std::clamp(left, std::chrono::milliseconds(0), limit);
  }
  return limit;
}

Status fetchSegmentsInOrder(ConcurrentTransfers& transfers,
                            const std::vector<MediaSegment>& segments, const OrderedFetchPlan& plan,
                            const SegmentHandlers& handlers) {
  OrderedSegmentFetch fetch(transfers, plan, handlers);
  for (const MediaSegment& segment : segments) fetch.add(segment);
  while (!fetch.idle()) {
    if (auto stepped = fetch.step(kLongestWait); !stepped) return stepped;
  }
  return {};
}

}  // namespace tarnwick
