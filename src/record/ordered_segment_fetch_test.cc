#include "record/ordered_segment_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "testing/adts_audio.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One scripted answer: after `delay` of simulated time, a status with a body or a transport
// error.
struct Answer {
  std::chrono::milliseconds delay{10};
  long status = 200;
  bool transportError = false;
  std::size_t bytes = 0;  // > 0: a segment of this size instead of a short text
};

// Audio that names its address.
std::string audioOf(const std::string& url, std::size_t bytes = 0) {
  return testing::adtsAudio("bytes of " + url, bytes);
}

std::string bodyOf(const Answer& answer, const std::string& url) {
  return audioOf(url, answer.bytes);
}

// Transfers on a simulated clock: each request ends after its scripted delay, so answers come
// back in whatever order the delays make; waiting for nothing lets the clock run. The fetch
// reads the same clock, so pauses before retries cost no real time.
class SimulatedTransfers final : public ConcurrentTransfers {
 public:
  // Answers for one address, one per try; the last one repeats.
  void script(const std::string& address, std::vector<Answer> answers) {
    scripts_[address] = std::move(answers);
  }

  void start(std::size_t tag, HttpRequest request) override {
    const std::vector<Answer>& answers = scripts_.at(request.url);
    const int attempt = ++attempts[tag];
    const Answer& answer = answers[std::min<std::size_t>(attempt - 1, answers.size() - 1)];
    starts[tag].push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - Clock::time_point{}));
    if (onStart) onStart(answer.status == 200 && !answer.transportError ? answer.bytes : 0);
    running_.push_back({tag, now + answer.delay, answer, request.url});
    maxInFlight = std::max(maxInFlight, running_.size());
  }

  std::vector<FinishedTransfer> waitForFinished(std::chrono::milliseconds limit) override {
    auto first = std::ranges::min_element(running_, {}, &Running::endsAt);
    if (first == running_.end() || first->endsAt > now + limit) {
      now += limit;
      return {};
    }
    now = first->endsAt;
    std::vector<FinishedTransfer> finished;
    std::erase_if(running_, [&](const Running& r) {
      if (r.endsAt != now) return false;
      if (r.answer.transportError) {
        finished.push_back({r.tag, fail("connection reset")});
      } else {
        finished.push_back({r.tag, HttpResponse{r.answer.status, bodyOf(r.answer, r.url)}});
      }
      return true;
    });
    return finished;
  }

  Clock::time_point now{};
  std::map<std::size_t, int> attempts;
  std::map<std::size_t, std::vector<std::chrono::milliseconds>> starts;  // per try, sim. time
  std::size_t maxInFlight = 0;
  std::function<void(std::size_t bytes)> onStart;  // with the size of the segment it will bring

 private:
  struct Running {
    std::size_t tag;
    Clock::time_point endsAt;
    Answer answer;
    std::string url;
  };
  std::map<std::string, std::vector<Answer>> scripts_;
  std::vector<Running> running_;
};

std::string addressOf(std::size_t position) {
  return "https://media/chunk_" + std::to_string(position) + ".aac";
}

// Runs a fetch of `count` segments and notes what was handed over, in order: "0 1 !2 3" means
// segment 2 was reported missing at its place.
struct FetchRun {
  SimulatedTransfers transfers;
  std::vector<std::string> addresses;
  std::string handed;
  std::vector<std::string> bytes;
  std::vector<std::string> errors;

  explicit FetchRun(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      addresses.push_back(addressOf(i));
      transfers.script(addresses.back(), {Answer{}});
    }
  }

  // Small segments are expected until the first one arrives, unless the budget is given.
  Status run(std::size_t concurrency, std::function<Status(std::size_t)> onWrite = nullptr,
             std::size_t memoryBudget = 128 * 1024 * 1024, std::size_t largestSegment = 1024) {
    OrderedFetchPlan plan{.concurrency = concurrency,
                          .memoryBudget = memoryBudget,
                          .largestSegment = largestSegment,
                          .now = [this] { return transfers.now; }};
    SegmentHandlers handlers{
        .fetched = [&](std::size_t position, Segment segment) -> Status {
          if (onWrite) {
            if (auto written = onWrite(position); !written) return written;
          }
          note(std::to_string(position));
          bytes.push_back(std::move(segment.audio));
          return {};
        },
        .missing =
            [&](std::size_t position, const Error& error) {
              note("!" + std::to_string(position));
              errors.push_back(error.message());
            },
    };
    return fetchSegmentsInOrder(transfers, addresses, plan, handlers);
  }

  void note(const std::string& event) { handed += (handed.empty() ? "" : " ") + event; }
};

class OrderedFetchWindow : public ::testing::TestWithParam<std::size_t> {};

// Later segments answer first (each one faster than the one before it), yet every segment is
// handed over in list order with its own bytes.
TEST_P(OrderedFetchWindow, HandsOverInListOrderWhateverOrderAnswersCome) {
  const std::size_t concurrency = GetParam();
  FetchRun fetch(10);
  std::chrono::milliseconds sum{0}, longest{0};
  for (std::size_t i = 0; i < 10; ++i) {
    const std::chrono::milliseconds delay((10 - i) * 10 + (i % 3) * 7);
    fetch.transfers.script(addressOf(i), {Answer{.delay = delay}});
    sum += delay;
    longest = std::max(longest, delay);
  }
  ASSERT_TRUE(fetch.run(concurrency));

  EXPECT_EQ(fetch.handed, "0 1 2 3 4 5 6 7 8 9");
  for (std::size_t i = 0; i < fetch.bytes.size(); ++i) {
    EXPECT_EQ(fetch.bytes[i], audioOf(addressOf(i)));
  }
  EXPECT_EQ(fetch.transfers.maxInFlight, std::min<std::size_t>(concurrency, 10));
  const auto elapsed = fetch.transfers.now - Clock::time_point{};
  if (concurrency == 1) {
    EXPECT_EQ(elapsed, sum) << "one after the other, as before";
  }
  if (concurrency >= 10) {
    EXPECT_EQ(elapsed, longest) << "all at once";
  }
}

INSTANTIATE_TEST_SUITE_P(Concurrency, OrderedFetchWindow, ::testing::Values(1, 3, 16),
                         [](const auto& test) { return "K" + std::to_string(test.param); });

TEST(OrderedFetch, WindowNeverRunsAheadOfASlowFirstSegment) {
  FetchRun fetch(20);
  fetch.transfers.script(addressOf(0), {Answer{.delay = 1s}});
  ASSERT_TRUE(fetch.run(4));
  // Segments 1-3 wait in memory for segment 0; nothing beyond the window is asked for.
  EXPECT_EQ(fetch.transfers.starts.at(4).front(), 1000ms);
  EXPECT_EQ(fetch.transfers.maxInFlight, 4u);
}

// A segment that fails in the middle of a window: what is written and when it is tried again.
TEST(OrderedFetch, FailedSegmentIsRetriedWithoutHoldingUpTheOthers) {
  const Answer ok{}, unavailable{.status = 503}, notFound{.status = 404},
      reset{.transportError = true};
  struct Case {
    const char* name;
    std::vector<Answer> answers;  // for segment 3, one per try
    const char* handed;
    std::vector<std::chrono::milliseconds> tries;  // when segment 3 was asked for
  };
  const Case cases[] = {
      // Tried at 0; failed at 10, so tried again 500 ms later.
      {"answered on the second try", {unavailable, ok}, "0 1 2 3 4 5 6 7", {0ms, 510ms}},
      {"transport error, then answered", {reset, ok}, "0 1 2 3 4 5 6 7", {0ms, 510ms}},
      {"answered on the last try",
       {reset, unavailable, ok},
       "0 1 2 3 4 5 6 7",
       {0ms, 510ms, 1520ms}},
      {"fails for good", {notFound}, "0 1 2 !3 4 5 6 7", {0ms, 510ms, 1520ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchRun fetch(8);
    fetch.transfers.script(addressOf(3), c.answers);
    ASSERT_TRUE(fetch.run(4));
    EXPECT_EQ(fetch.handed, c.handed);
    EXPECT_EQ(fetch.transfers.starts.at(3), c.tries);
    // While segment 3 waited for its next try, the rest of its window was fetched.
    EXPECT_EQ(fetch.transfers.starts.at(6).front(), 10ms);
    for (std::size_t i = 0, written = 0; i < 8; ++i) {
      if (std::string(c.handed).find("!" + std::to_string(i)) != std::string::npos) continue;
      EXPECT_EQ(fetch.bytes[written++], audioOf(addressOf(i)));
    }
  }
}

// Large segments with the first one late: the fetch keeps fewer in flight rather than hold more
// than its budget, whatever the window. Scaled down: segments of 480 KB where the largest may
// have 512 KB, a budget of 1 MB.
class OrderedFetchBudget : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OrderedFetchBudget, HoldsNoMoreThanTheBudgetWithTheFirstSegmentLate) {
  constexpr std::size_t kSegment = 480 * 1024, kLargest = 512 * 1024, kBudget = 1024 * 1024;
  FetchRun fetch(20);
  for (std::size_t i = 0; i < 20; ++i) {
    fetch.transfers.script(addressOf(i),
                           {Answer{.delay = i == 0 ? 5000ms : 100ms, .bytes = kSegment}});
  }
  // Bytes asked for and not handed over yet: in flight, or held until their turn.
  std::size_t outstanding = 0, peak = 0;
  fetch.transfers.onStart = [&](std::size_t bytes) { peak = std::max(peak, outstanding += bytes); };
  ASSERT_TRUE(fetch.run(
      GetParam(),
      [&](std::size_t) {
        outstanding -= kSegment;
        return Status{};
      },
      kBudget, kLargest));
  EXPECT_EQ(fetch.handed, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19");
  EXPECT_LE(peak, kBudget);
  EXPECT_GE(peak, 2 * kSegment) << "the budget allows two at a time";
}

INSTANTIATE_TEST_SUITE_P(Concurrency, OrderedFetchBudget, ::testing::Values(16, 64),
                         [](const auto& test) { return "K" + std::to_string(test.param); });

// Small segments fill the window as soon as the first has shown their size.
TEST(OrderedFetch, SmallSegmentsStillFillTheWindow) {
  FetchRun fetch(40);
  ASSERT_TRUE(fetch.run(16, nullptr, 128 * 1024 * 1024, 64 * 1024 * 1024));
  EXPECT_EQ(fetch.transfers.maxInFlight, 16u);
}

TEST(OrderedFetch, MissingSegmentCarriesItsLastError) {
  FetchRun fetch(3);
  fetch.transfers.script(addressOf(1), {Answer{.transportError = true}, Answer{.status = 404}});
  ASSERT_TRUE(fetch.run(16));
  EXPECT_EQ(fetch.handed, "0 !1 2");
  ASSERT_EQ(fetch.errors.size(), 1u);
  EXPECT_EQ(fetch.errors[0], "segment answered with HTTP status 404");
}

TEST(OrderedFetch, FailedWriteStopsTheFetch) {
  FetchRun fetch(40);
  const Status result = fetch.run(8, [](std::size_t position) -> Status {
    return position == 5 ? fail("disk full") : Status{};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "disk full");
  EXPECT_EQ(fetch.handed, "0 1 2 3 4");
  EXPECT_LE(fetch.transfers.attempts.size(), 5u + 8u) << "nothing asked for past the window";
}

TEST(OrderedFetch, EmptyListAsksForNothing) {
  FetchRun fetch(0);
  ASSERT_TRUE(fetch.run(16));
  EXPECT_TRUE(fetch.handed.empty());
  EXPECT_TRUE(fetch.transfers.attempts.empty());
}

}  // namespace
}  // namespace tarnwick
