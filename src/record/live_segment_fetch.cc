/*
 * Takes the segment lists that the poll loop offers and, on a thread of its own, fetches them and
 * appends them to the capture in sequence order. offer() leaves the newest list under the mutex;
 * Worker::takeOffer() adds its new segments to an OrderedSegmentFetch, whose step() calls back
 * append() or missed() in list order. Those callbacks track the next expected sequence, so that a
 * jump or a failure becomes a gap. offer() and finish() use thread_ without a lock, so one thread
 * must make both calls, with finish() last.
 */
#include "record/live_segment_fetch.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/stop_wait.h"
#include "record/ordered_segment_fetch.h"

namespace tarnwick {
namespace {

// How long the thread waits on its transfers before it looks for a newer offer.
constexpr std::chrono::milliseconds kOfferCheck{100};

// "1-3, 7" for the runs [1, 4) and [7, 8).
std::string describeRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
  std::string text;
  for (const auto& [from, to] : runs) {
    if (!text.empty()) text += ", ";
    text += to - from == 1 ? std::to_string(from) : fmt::format("{}-{}", from, to - 1);
  }
  return text;
}

}  // namespace

// The floor also covers a missing target duration: 0 s and 1 s both give 5 s, while 4 s gives 12
// s.
std::chrono::milliseconds liveSegmentTimeLimit(std::chrono::seconds targetDuration) {
  return std::max<std::chrono::milliseconds>(kLiveSegmentTimeLimitFloor,
                                             targetDuration * kLiveSegmentTimeLimitChunks);
}

// The thread's side: the fetch, which segment is which, and the gap being gathered.
class LiveSegmentFetcher::Worker {
 public:
  // The members are set up in the order they are declared: the transfers need the client, and the
  // fetch needs the transfers, the plan and the handlers. stop_ comes last because it moves the
  // token the others have copied.
  Worker(LiveSegmentFetcher& owner, std::stop_token stop)
      : owner_(owner),
        console_(owner.session_.console()),
        client_(owner.session_.clientFactory()(stop)),
        plan_{.concurrency = owner.session_.options().segmentConcurrency,
              .attempts = INT_MAX,  // while listed and in time
              .mayRetry = [this](std::size_t position) { return stillListed(position); },
              .media = owner.session_.media(),
              .stop = stop},
        handlers_{.fetched = [this](std::size_t position,
                                    Segment segment) { return append(position, segment); },
                  .missing = [this](std::size_t position,
                                    const Error& error) { missed(position, error); }},
        transfers_(client_->concurrentTransfers(plan_.concurrency)),
        fetch_(*transfers_, plan_, handlers_),
        stop_(std::move(stop)) {}

  void run() {
    while (takeOffer()) {
      if (fetch_.idle()) continue;           // takeOffer waits for the next one
      // Waiting in short slices lets a newer offer join while older transfers still run. After a
      // stop, segments still in hand are neither appended nor counted as missed.
      if (!fetch_.step(kOfferCheck)) break;  // stopped, or a write failed (noted)
    }
    // A gap is otherwise said when the next segment is appended; one at the very end has no such
    // segment.
    closeGap();
  }

 private:
  // Adds what the latest offer lists anew. Waits for an offer while nothing is in hand; false
  // once there is nothing more to do.
  bool takeOffer() {
    std::unique_lock lock(owner_.mutex_);
    // Waits only when idle, because transfers in hand advance only inside step().
    if (fetch_.idle()) {
      waitUnlessStopped(owner_.changed_, lock, stop_,
                        [&] { return owner_.offers_ != offersTaken_ || owner_.finishing_; });
    }
    if (stop_.stop_requested()) return false;
    // The offer count is checked before finishing_, so an offer made just before finish() is still
    // taken.
    if (owner_.offers_ == offersTaken_) return !(owner_.finishing_ && fetch_.idle());
    offersTaken_ = owner_.offers_;
    // One deadline serves every segment new in this offer. Time spent queued behind others counts
    // against it, and a segment whose deadline passes before its first try is missed.
    const auto giveUpAt = std::chrono::steady_clock::now() + owner_.timeLimit_;
    listedNow_.clear();
    for (ListedSegment& segment : owner_.listed_) {
      // Noted even for segments added earlier, since their retries depend on still being listed.
      // After an offer of 10 to 12, one of 11 to 13 notes all three but adds only 13.
      listedNow_.insert(segment.sequence);
      if (nextToAdd_ && segment.sequence < *nextToAdd_) continue;
      const std::size_t position = fetch_.add(std::move(segment.segment), giveUpAt);
      sequenceAt_[position] = segment.sequence;
      // The recording starts at the first sequence seen, so what came before it is no gap.
      if (!expected_) expected_ = segment.sequence;
      nextToAdd_ = segment.sequence + 1;
    }
    owner_.listed_.clear();
    return true;
  }

  bool stillListed(std::size_t position) const {
    return listedNow_.contains(sequenceAt_.at(position));
  }

  // Forgets the position and moves expected_ past its sequence. With 8 expected and 10 handed
  // over, [8, 10) joins the gap and 11 is expected next. Both outcomes must come through here, or
  // a later segment would show a false gap.
  std::int64_t handedOver(std::size_t position) {
    const std::int64_t sequence = sequenceAt_.at(position);
    sequenceAt_.erase(position);
    if (*expected_ < sequence) addToGap(*expected_, sequence);  // never listed to us
    expected_ = sequence + 1;
    return sequence;
  }

  Status append(std::size_t position, const Segment& segment) {
    handedOver(position);
    // After handedOver(), which may have just widened the gap, and before the append, so the gap
    // is reported ahead of the segment that ends it.
    closeGap();
    if (auto appended = owner_.capture_.appendLive(segment); !appended) {
      // The poll loop reads this through writeFailure() from its own thread. Returning the error
      // also ends step(), and with it the thread's work.
      std::lock_guard lock(owner_.mutex_);
      owner_.writeFailure_ = appended.error().message();
      return appended;
    }
    console_.counter(fmt::format("[+] Segments written: {}", owner_.capture_.totalWritten()));
    return {};
  }

  // Only gathers: misses in a row are told together on one line, with the cause of the last.
  void missed(std::size_t position, const Error& error) {
    const std::int64_t sequence = handedOver(position);
    addToGap(sequence, sequence + 1);
    gapCause_ = error.message();
  }

  void addToGap(std::int64_t from, std::int64_t to) {
    // A run that starts where the last one ends extends it: [8, 10) and then [10, 11) become [8,
    // 11), printed as "8-10".
    if (!gap_.empty() && gap_.back().second == from) {
      gap_.back().second = to;
    } else {
      gap_.emplace_back(from, to);
    }
  }

  // Says the gap gathered so far, once, and counts it.
  void closeGap() {
    if (gap_.empty()) return;
    std::int64_t count = 0;
    for (const auto& [from, to] : gap_) count += to - from;
    owner_.capture_.noteLiveMissing(count);
    // No cause means that no fetch failed: the sequences were skipped by the lists the thread
    // took.
    const std::string cause = gapCause_.empty() ? "not listed" : gapCause_;
    console_.printf("\n[!] {} live segment{} missed (sequence {}): {}\n", count,
                    count == 1 ? "" : "s", describeRuns(gap_), cause);
    gap_.clear();
    gapCause_.clear();
  }

  LiveSegmentFetcher& owner_;
  Console& console_;
  std::unique_ptr<HttpClient> client_;
  const OrderedFetchPlan plan_;
  const SegmentHandlers handlers_;
  std::unique_ptr<ConcurrentTransfers> transfers_;
  OrderedSegmentFetch fetch_;
  const std::stop_token stop_;

  // Starts equal to offers_, but offer() counts before it starts the thread, so the first offer is
  // seen as new.
  std::uint64_t offersTaken_ = 0;
  std::unordered_set<std::int64_t> listedNow_;
  std::unordered_map<std::size_t, std::int64_t> sequenceAt_;  // positions not handed over yet
  std::optional<std::int64_t> nextToAdd_;  // sequences below it were offered before
  std::optional<std::int64_t> expected_;   // the sequence that comes next in the recording
  std::vector<std::pair<std::int64_t, std::int64_t>> gap_;  // runs [from, to) not recorded
  std::string gapCause_;                                    // the last failure in the gap
};

LiveSegmentFetcher::LiveSegmentFetcher(RecordingSession& session, LiveCapture& capture)
    : session_(session), capture_(capture) {}

LiveSegmentFetcher::~LiveSegmentFetcher() {
  if (thread_) thread_->requestStop();
}

void LiveSegmentFetcher::offer(std::vector<ListedSegment> listed,
                               std::chrono::milliseconds timeLimit) {
  {
    std::lock_guard lock(mutex_);
    // Replaces a list not taken yet instead of adding to it, as only the newest says what can
    // still be fetched.
    listed_ = std::move(listed);
    timeLimit_ = timeLimit;
    ++offers_;
  }
  changed_.notify_all();
  // Started after the list is in place, so the thread finds work at once.
  if (!thread_) {
    thread_.emplace(session_.stopToken(),
                    [this](std::stop_token stop) { Worker(*this, std::move(stop)).run(); });
  }
}

void LiveSegmentFetcher::finish() {
  {
    // Set under the mutex, so that it cannot fall between the thread's check and its sleep, where
    // the wake-up would be lost.
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (thread_) thread_->join();
}

std::optional<std::string> LiveSegmentFetcher::writeFailure() const {
  std::lock_guard lock(mutex_);
  return writeFailure_;
}

}  // namespace tarnwick
