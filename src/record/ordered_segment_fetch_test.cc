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
  bool announced = true;  // its length is announced (Content-Length) from the start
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
// reads the same clock, so pauses before retries cost no real time. A transfer allowed less
// than its body holds its allowance when its time comes and pauses until allowed more; one past
// its request's cap fails, as a real one does. `held` is every body byte in memory: held by
// transfers, or ended and not written yet (the caller's writes take theirs off).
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
    running_.push_back({tag, now + answer.delay, answer, request.url, request.maxBodyBytes});
    maxInFlight = std::max(maxInFlight, running_.size());
  }

  std::vector<FinishedTransfer> waitForFinished(std::chrono::milliseconds limit) override {
    Clock::time_point first = Clock::time_point::max();
    for (const Running& r : running_) {
      if (!r.paused) first = std::min(first, std::max(r.endsAt, now));
    }
    if (first > now + limit) {
      now += limit;
      return {};
    }
    now = first;
    std::vector<FinishedTransfer> finished;
    for (Running& r : running_) {
      if (r.paused || r.endsAt > now) continue;
      const std::size_t size = r.answer.bytes > 0 ? r.answer.bytes : 1;
      r.received = std::min({size, r.cap, r.allowance});
      if (std::min(size, r.cap) > r.allowance) {
        r.paused = true;
      } else if (r.answer.transportError || size > r.cap) {
        r.ended = true;
        finished.push_back({r.tag, fail(size > r.cap ? "answer too large" : "connection reset")});
      } else {
        r.ended = r.delivered = true;
        std::string body = bodyOf(r.answer, r.url);
        r.received = body.size();  // a short answer's audio is more than its one byte
        finished.push_back({r.tag, HttpResponse{r.answer.status, std::move(body)}});
      }
    }
    notePeak();  // the bodies that ended are still held by their transfers here
    std::erase_if(running_, [&](const Running& r) {
      if (r.delivered) held += r.received;  // with the fetch now, until it writes them
      return r.ended;
    });
    return finished;
  }

  std::vector<TransferProgress> progress() const override {
    std::vector<TransferProgress> all;
    for (const Running& r : running_) {
      all.push_back({.tag = r.tag,
                     .announced = r.answer.announced ? std::optional<std::size_t>(r.answer.bytes)
                                                     : std::nullopt,
                     .received = r.received});
    }
    return all;
  }

  void allow(std::size_t tag, std::size_t bytes) override {
    for (Running& r : running_) {
      if (r.tag != tag) continue;
      r.allowance = bytes;
      if (r.paused && bytes > r.received) r.paused = false;
    }
  }

  // Bodies ended by the fetch: written, or failed and dropped.
  void release(std::size_t bytes) { held -= bytes; }

  Clock::time_point now{};
  std::map<std::size_t, int> attempts;
  std::map<std::size_t, std::vector<std::chrono::milliseconds>> starts;  // per try, sim. time
  std::size_t maxInFlight = 0;
  std::size_t held = 0;      // ended bodies not released yet
  std::size_t peakHeld = 0;  // the most ever in memory, theirs and the transfers'

 private:
  struct Running {
    std::size_t tag;
    Clock::time_point endsAt;
    Answer answer;
    std::string url;
    std::size_t cap;
    std::size_t allowance = SIZE_MAX;
    std::size_t received = 0;
    bool paused = false;
    bool ended = false;
    bool delivered = false;
  };

  void notePeak() {
    std::size_t inMemory = held;
    for (const Running& r : running_) inMemory += r.received;
    peakHeld = std::max(peakHeld, inMemory);
  }

  std::map<std::string, std::vector<Answer>> scripts_;
  std::vector<Running> running_;
};

std::string addressOf(std::size_t position) {
  return "https://media/chunk_" + std::to_string(position) + ".aac";
}

// The memory rules of a run: the program's own unless a test scales them down.
struct Memory {
  std::size_t budget = 128 * 1024 * 1024;
  std::size_t largestSegment = kSegmentMaxBytes;
  std::size_t unknownLengthStep = kBodyGrowthStep;
};

// Runs a fetch of `count` segments and notes what was handed over, in order: "0 1 !2 3" means
// segment 2 was reported missing at its place.
struct FetchRun {
  SimulatedTransfers transfers;
  std::vector<MediaSegment> segments;
  std::string handed;
  std::vector<std::string> bytes;
  std::vector<std::string> errors;

  explicit FetchRun(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      segments.push_back({.address = addressOf(i)});
      transfers.script(segments.back().address, {Answer{}});
    }
  }

  Status run(std::size_t concurrency, std::function<Status(std::size_t)> onWrite = nullptr,
             Memory memory = {}) {
    OrderedFetchPlan plan{.concurrency = concurrency,
                          .memoryBudget = memory.budget,
                          .largestSegment = memory.largestSegment,
                          .unknownLengthStep = memory.unknownLengthStep,
                          .now = [this] { return transfers.now; }};
    SegmentHandlers handlers{
        .fetched = [&](std::size_t position, Segment segment) -> Status {
          if (onWrite) {
            if (auto written = onWrite(position); !written) return written;
          }
          note(std::to_string(position));
          transfers.release(segment.audio.size());
          bytes.push_back(std::move(segment.audio));
          return {};
        },
        .missing =
            [&](std::size_t position, const Error& error) {
              note("!" + std::to_string(position));
              errors.push_back(error.message());
            },
    };
    return fetchSegmentsInOrder(transfers, segments, plan, handlers);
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

// The shapes a hostile service can give its segments, scaled down 128 times: a budget of 1 MB
// where one segment may have 512 KB and a body of unknown length grows 8 KB at a time.
constexpr std::size_t kKB = 1024;
constexpr Memory kScaledMemory{
    .budget = 1024 * kKB, .largestSegment = 512 * kKB, .unknownLengthStep = 8 * kKB};

struct HostileShape {
  const char* name;
  Answer (*answer)(std::size_t position);
  const char* handed;  // of 8 segments
};

const HostileShape kHostileShapes[] = {
    // Three small segments open the window, then large ones come while the first is late.
    {"small_then_large_first_late",
     [](std::size_t i) {
       if (i < 3) return Answer{.delay = i == 0 ? 5000ms : 100ms, .bytes = 136};
       return Answer{.delay = 100ms, .bytes = 480 * kKB};
     },
     "0 1 2 3 4 5 6 7"},
    // The same, without a length announced.
    {"large_unannounced_first_late",
     [](std::size_t i) {
       if (i == 0) return Answer{.delay = 5000ms, .bytes = 136};
       return Answer{.delay = 100ms, .bytes = 480 * kKB, .announced = false};
     },
     "0 1 2 3 4 5 6 7"},
    // Every segment after the first an answer without end: each fails at the cap.
    {"endless_after_first",
     [](std::size_t i) {
       if (i == 0) return Answer{.bytes = 136};
       return Answer{.delay = 100ms, .bytes = 100 * 1024 * kKB, .announced = false};
     },
     "0 !1 !2 !3 !4 !5 !6 !7"},
};

struct BudgetCase {
  HostileShape shape;
  std::size_t concurrency;
};

class OrderedFetchBudget : public ::testing::TestWithParam<BudgetCase> {};

// Whatever the shape, memory stays within the budget, and the segment whose turn it is always
// gets its bytes: the fetch ends, in order.
TEST_P(OrderedFetchBudget, StaysWithinTheBudgetAndNeverStalls) {
  const auto& [shape, concurrency] = GetParam();
  FetchRun fetch(8);
  for (std::size_t i = 0; i < 8; ++i) fetch.transfers.script(addressOf(i), {shape.answer(i)});
  ASSERT_TRUE(fetch.run(concurrency, nullptr, kScaledMemory));
  EXPECT_EQ(fetch.handed, shape.handed);
  EXPECT_LE(fetch.transfers.peakHeld, kScaledMemory.budget);
  EXPECT_GT(fetch.transfers.peakHeld, kScaledMemory.budget / 2) << "the budget is put to use";
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrderedFetchBudget, ::testing::ValuesIn([] {
                           std::vector<BudgetCase> cases;
                           for (const HostileShape& shape : kHostileShapes) {
                             for (std::size_t k : {16, 64}) cases.push_back({shape, k});
                           }
                           return cases;
                         }()),
                         [](const auto& test) {
                           return std::string(test.param.shape.name) + "_K" +
                                  std::to_string(test.param.concurrency);
                         });

// Segments of a few hundred KB with their length announced still run a full window at once.
TEST(OrderedFetch, SmallSegmentsStillFillTheWindow) {
  FetchRun fetch(40);
  for (std::size_t i = 0; i < 40; ++i) {
    fetch.transfers.script(addressOf(i), {Answer{.bytes = 300 * kKB}});
  }
  ASSERT_TRUE(fetch.run(16));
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
