/*
 * Checks the waits, retries and error texts of PacedHttpClient against scripted answers on a
 * manual clock, so pauses of minutes can be compared as exact numbers. A test queues answers in a
 * PacedFixture, sends calls through it, then compares the send times and reported waits. Clock
 * time, unused answers, rate-limit holds and the back-off carry over between calls on one fixture,
 * so the order of calls matters. The stop test wires its own client, because the fixture passes an
 * empty stop token.
 */
#include "watch/paced_http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/manual_clock.h"
#include "testing/scripted_http_client.h"

namespace tarnwick::watch {
namespace {

using tarnwick::testing::ManualClock;
using tarnwick::testing::ScriptedHttpClient;
using ::testing::ElementsAre;

// A paced client over a scripted service whose answers come from a list, one per request;
// it notes when each request went out.
struct PacedFixture {
  // The order of the fields matters: `paced` is built last from `service`, `clock` and `rules`,
  // and its callbacks write to the vectors above it. Those callbacks hold `this`, so a fixture
  // must stay where it was built.
  PacingRules rules;
  ManualClock clock;
  ScriptedHttpClient service;
  std::vector<Result<HttpResponse>> answers;
  std::vector<double> sentAt;
  // Waits in seconds as the client reports them; `sentAt` shows what was really waited.
  std::vector<double> rateWaits;
  std::vector<double> retryWaits;
  std::size_t next = 0;
  PacedHttpClient paced{
      service,
      clock,
      [this] { return clock.unixNow(); },
      rules,
      PacingReports{
          .rateLimited = [this](Seconds w) { rateWaits.push_back(w.count()); },
          .retrying = [this](const std::string&, Seconds w) { retryWaits.push_back(w.count()); }},
      {}};

  explicit PacedFixture(PacingRules given = {}) : rules(given) {
    service.on("", [this](const HttpRequest&) -> Result<HttpResponse> {
      sentAt.push_back(clock.elapsed());
      // Once the list is used up, the service answers a plain 200 and `next` stays put, so answers
      // appended later are still served in turn.
      return next < answers.size() ? answers[next++] : HttpResponse{200, "{}"};
    });
  }

  // An empty `remaining` or `reset` leaves its header out altogether, rather than sending it
  // blank.
  static HttpResponse answer(long status, std::string remaining = "", std::string reset = "") {
    HttpResponse response{status, "{}"};
    if (!remaining.empty()) response.headers.emplace_back("x-rate-limit-remaining", remaining);
    if (!reset.empty()) response.headers.emplace_back("x-rate-limit-reset", reset);
    return response;
  }
  // Counts from the clock's start, not from now, and drops any fraction, since the header holds
  // whole Unix seconds.
  std::string resetIn(double seconds) const {
    return std::to_string(static_cast<long long>(ManualClock::kUnixStart + seconds));
  }
  Result<HttpResponse> call(std::string url = "https://x.com/i/api") {
    return paced.send(HttpRequest{.url = std::move(url)});
  }
};

TEST(PacedHttpClient, CallsAreSpacedAndAskForTheRateLimitHeaders) {
  PacedFixture f;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.call());
  EXPECT_THAT(f.sentAt, ElementsAre(0, 1.1, 2.2));
  EXPECT_THAT(f.service.sent.back().answerHeaders,
              ElementsAre("x-rate-limit-limit", "x-rate-limit-remaining", "x-rate-limit-reset"));
}

TEST(PacedHttpClient, TooManyRequestsIsWaitedOutUntilItsResetAndSentAgain) {
  PacedFixture f;
  // The 429 at 0 s names a reset at 40 s, so one call sends twice, at 0 and 40, and the caller
  // sees just the 200.
  f.answers = {PacedFixture::answer(429, "0", f.resetIn(40)), PacedFixture::answer(200)};
  auto answer = f.call();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_THAT(f.sentAt, ElementsAre(0, 40));
  EXPECT_THAT(f.rateWaits, ElementsAre(40));
}

TEST(PacedHttpClient, NoCallsLeftHoldsTheNextCallUntilTheReset) {
  PacedFixture f;
  // The first answer is a success, so its call returns at once; the wait of 100 s falls on the
  // second call.
  f.answers = {PacedFixture::answer(200, "0", f.resetIn(100)), PacedFixture::answer(200, "5")};
  ASSERT_TRUE(f.call());
  ASSERT_TRUE(f.call());
  EXPECT_THAT(f.sentAt, ElementsAre(0, 100));
  EXPECT_THAT(f.rateWaits, ElementsAre(100));
}

TEST(PacedHttpClient, UnusableResetsWaitTheDefaultAndAPastOneOnlyAfterA429) {
  struct Case {
    std::string reset;
    double thirdCallAt;
  };
  for (const Case& c :
       {Case{"", 120}, Case{"soon", 120}, Case{"99999999999", 120}, Case{"1800000000", 61.1}}) {
    PacedFixture f;
    // The first call takes two answers: the 429, then the 200 sent 60 s later. That 200 also says
    // none are left, so an unusable reset holds the second call until 60 + 60 = 120, while a past
    // one leaves just the spacing, 60 + 1.1 = 61.1.
    f.answers = {PacedFixture::answer(429, "0", c.reset), PacedFixture::answer(200, "0", c.reset),
                 PacedFixture::answer(200)};
    ASSERT_TRUE(f.call());
    ASSERT_TRUE(f.call());
    EXPECT_THAT(f.sentAt, ElementsAre(0, 60, c.thirdCallAt)) << c.reset;
  }
}

TEST(PacedHttpClient, TransientFailuresBackOffExponentiallyUpToTheCapThenGiveUp) {
  PacedFixture f;
  // Five failures use up the attempts of one call; a sixth request would get the fixture's 200 and
  // the call would succeed. The fifth failure still reports its wait, 32 s, for the next call to
  // sit out.
  for (int i = 0; i < 5; ++i) f.answers.push_back(PacedFixture::answer(503));
  EXPECT_FALSE(f.call());
  EXPECT_THAT(f.retryWaits, ElementsAre(2, 4, 8, 16, 32));
  // The pause stays in force for the next call, and keeps growing up to five minutes.
  f.answers.insert(f.answers.end(), {fail("connection reset"), fail("connection reset"),
                                     fail("connection reset"), PacedFixture::answer(200)});
  ASSERT_TRUE(f.call());
  EXPECT_THAT(f.retryWaits, ElementsAre(2, 4, 8, 16, 32, 64, 128, 256));
  // The reported wait must also be kept: the last two requests lie 256 s apart.
  EXPECT_DOUBLE_EQ(f.sentAt.back() - f.sentAt[f.sentAt.size() - 2], 256);
  // A success starts the back-off anew.
  f.answers.insert(f.answers.end(), {PacedFixture::answer(500), PacedFixture::answer(200)});
  ASSERT_TRUE(f.call());
  EXPECT_EQ(f.retryWaits.back(), 2);
}

TEST(PacedHttpClient, TheBackOffStopsAtFiveMinutes) {
  PacedFixture f;
  for (int call = 0; call < 3; ++call) {
    // Fifteen failures in a row: the waits double from 2 to 256 s by the eighth, and the ninth,
    // which would be 512, is cut to 300.
    for (int i = 0; i < 5; ++i) f.answers.push_back(PacedFixture::answer(502));
    EXPECT_FALSE(f.call());
  }
  EXPECT_EQ(f.retryWaits.back(), 300);
}

// A watch has other calls to make: a wait longer than maxWait fails the call at once, and the
// hold stays for the next one; a service answering 429 again and again is not asked for ever.
TEST(PacedHttpClient, ALongWaitFailsTheCallAndRepeated429sGiveUp) {
  // The reset lies 600 s ahead and the call may wait 10, so it fails without a single pause.
  PacedFixture f(PacingRules{.attemptsPerCall = 3, .maxWait = Seconds(10)});
  f.answers = {PacedFixture::answer(429, "0", f.resetIn(600))};
  auto held = f.call();
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message(), "rate limited for 600 s more");
  EXPECT_TRUE(f.clock.pauses.empty());
  EXPECT_NEAR(f.paced.waitBeforeNextCall().count(), 600, 0.01);
  // Still held, so this call fails before anything is sent and the count of requests stays at one.
  EXPECT_FALSE(f.call());
  EXPECT_EQ(f.sentAt.size(), 1u);

  PacedFixture again(PacingRules{.attemptsPerCall = 3});
  // Two more answers than attempts, so it is the limit of three that ends the call, not the end of
  // the list.
  for (int i = 0; i < 5; ++i)
    again.answers.push_back(PacedFixture::answer(429, "0", again.resetIn(1)));
  auto refused = again.call();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the service kept answering HTTP 429");
  EXPECT_EQ(again.sentAt.size(), 3u);
}

TEST(PacedHttpClient, FailuresNameTheCallNotItsWholeAddress) {
  // With a single attempt the scripted failure comes straight back. Its quoted address is cut to
  // the last part of the path, without the query.
  PacedFixture f(PacingRules{.attemptsPerCall = 1});
  f.answers = {
      fail("Get \"https://x.com/i/api/graphql/Id/UserByScreenName?variables=%7B%7D\": "
           "Operation timed out")};
  auto failed = f.call("https://x.com/i/api/graphql/Id/UserByScreenName?variables=%7B%7D");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Get UserByScreenName: Operation timed out");
}

TEST(PacedHttpClient, AStopEndsTheWaitForAReset) {
  ManualClock clock;
  ScriptedHttpClient service;
  std::stop_source stop;
  service.on("", [&](const HttpRequest&) -> Result<HttpResponse> {
    stop.request_stop();  // Ctrl+C while the answer comes
    return HttpResponse{429, "{}"};
  });
  // The 429 calls for a wait, but the stop came with it, so the call fails and no second request
  // goes out.
  PacedHttpClient paced(
      service, clock, [&] { return clock.unixNow(); }, {}, {}, stop.get_token());
  EXPECT_FALSE(paced.send(HttpRequest{.url = "https://x.com/"}));
  EXPECT_EQ(service.sent.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::watch
