/*
 * Runs downloadLive against scripted HTTP answers and a clock that never waits, then checks what
 * it printed and which requests it sent. Each test scripts the answers by URL part, chooses the
 * lookup at which the Space ends, and calls record(), which does a whole run from the first poll
 * through the replay wait. The number of the lookup stands in for time: with polls 5 minutes
 * apart, lookup n happens at (n - 1) * 5 minutes. The last test checks replayPollCount on its own.
 */
#include "record/live_recorder.h"

#include <gmock/gmock.h>

#include "testing/manual_clock.h"
#include "testing/scripted_http_client.h"
#include "testing/shared_http_client.h"
#include "testing/string_console.h"
#include "testing/temp_workspace.h"

namespace tarnwick {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedHttpClient;

// The scripted answers run inside record(), so the fields they capture must outlive that call. As
// members they do; tests that capture a local counter by reference call record() in the same
// scope.
class LiveRecorderTest : public ::testing::Test {
 protected:
  // Lookups answer "Running" (no media key, so nothing is recorded) for `runningPolls` polls,
  // then the given end state; every guest token request is counted.
  void scriptSpace(int runningPolls, std::string endBody) {
    // Numbering the tokens gt1, gt2 and so on lets a test tell from a lookup's header whether a
    // refresh came before it.
    client.on("/1.1/guest/activate.json", [this](const HttpRequest&) -> Result<HttpResponse> {
      return HttpResponse{200, R"({"guest_token":"gt)" + std::to_string(++tokens) + R"("})"};
    });
    client.on("/AudioSpaceById",
              [this, runningPolls, endBody](const HttpRequest& r) -> Result<HttpResponse> {
                // Recorded before the state is chosen, so the size already counts this lookup:
                // with runningPolls 11, lookups 1 to 11 answer "Running" and the 12th gives
                // endBody.
                lookupTokens.push_back(r.header("X-Guest-Token"));
                if (static_cast<int>(lookupTokens.size()) <= runningPolls) {
                  return HttpResponse{
                      200,
                      R"({"data":{"audioSpace":{"metadata":{"state":"Running","title":"T"}}}})"};
                }
                return HttpResponse{200, endBody};
              });
    // The source names no location, so there is no playlist address to follow.
    client.on("/live_video_stream/status/", 200, R"({"source":{}})");
  }

  // Records with polls `pollInterval` apart on a clock that never waits; returns what it printed.
  std::string record(std::chrono::seconds pollInterval) {
    testing::ManualClock clock;
    testing::StringConsole console;
    const std::string dir = workspace_.dir.string();
    // The session works with references to the console and the clock, so both are declared before
    // it and go after it. A replay wait of 0 still asks for the replay once, so the replay phase
    // is run too, without a long loop.
    RecordingSession session(
        RecordingOptions{.replayWaitSec = 0, .pollInterval = pollInterval}, ServiceEndpoints{},
        Credentials::guest(console),
        [this](std::stop_token) { return std::make_unique<testing::SharedHttpClient>(client); },
        dir, console, clock);
    auto result = downloadLive(session, "1ABC", (workspace_.dir / "out.m4a").string());
    EXPECT_TRUE(result) << console.text();
    return console.text();
  }

  ScriptedHttpClient client;
  int tokens = 0;
  // One entry per lookup, in order, so the index is the poll number less one and the size is the
  // number of lookups made.
  std::vector<std::string> lookupTokens;

 private:
  testing::TempWorkspace workspace_;
};

TEST_F(LiveRecorderTest, RefreshesTheGuestTokenOnlyAfterMoreThan45Minutes) {
  // One poll every 5 minutes: the poll at exactly 45 minutes keeps the token, the next one
  // (50 minutes) refreshes it.
  scriptSpace(11, R"({"data":{"audioSpace":{"metadata":{"state":"Ended"}}}})");
  const std::string out = record(std::chrono::minutes(5));
  // An ASSERT, because the checks below index up to 11 and would read past the end of a shorter
  // list.
  ASSERT_EQ(lookupTokens.size(), 12u);
  EXPECT_EQ(lookupTokens[9], "gt1") << "45 minutes: no refresh";
  EXPECT_EQ(lookupTokens[10], "gt2") << "past 45 minutes: refreshed";
  EXPECT_EQ(lookupTokens[11], "gt2");
  EXPECT_THAT(out, HasSubstr("[+] Refreshing guest token...\n[+] Guest token refreshed\n"));
}

// A failed refresh must neither end the recording nor restart the 45 minutes: the next poll tries
// again.
TEST_F(LiveRecorderTest, FailedRefreshKeepsTheOldTokenAndTriesAgain) {
  int calls = 0;
  // The first token works; the next two refreshes fail, the third succeeds.
  client.on("/1.1/guest/activate.json", [&](const HttpRequest&) -> Result<HttpResponse> {
    ++calls;
    // Call 1 gives the starting token. Calls 2 and 3 are the refreshes at 50 and 55 minutes, and
    // call 4, at 60 minutes, succeeds. The token carries the call number, so gt4 proves that both
    // failures came in between.
    if (calls == 2 || calls == 3) return fail("connection reset");
    return HttpResponse{200, R"({"guest_token":"gt)" + std::to_string(calls) + R"("})"};
  });
  client.on("/AudioSpaceById", [this](const HttpRequest& r) -> Result<HttpResponse> {
    lookupTokens.push_back(r.header("X-Guest-Token"));
    // The 13th lookup ends the Space, and it is also the first one to carry the new token.
    const char* state = lookupTokens.size() <= 12 ? "Running" : "Ended";
    return HttpResponse{
        200, std::string(R"({"data":{"audioSpace":{"metadata":{"state":")") + state + R"("}}}})"};
  });
  client.on("/live_video_stream/status/", 200, R"({"source":{}})");
  const std::string out = record(std::chrono::minutes(5));
  EXPECT_EQ(lookupTokens[10], "gt1");
  EXPECT_EQ(lookupTokens[11], "gt1");
  EXPECT_EQ(lookupTokens[12], "gt4");
  EXPECT_THAT(out, HasSubstr("[!] Failed to refresh guest token: connection reset\n"));
}

TEST_F(LiveRecorderTest, WaitsQuietlyForAnAnswerThatDescribesTheSpace) {
  client.on("/1.1/guest/activate.json", 200, R"({"guest_token":"gt"})");
  int lookups = 0;
  client.on("/AudioSpaceById", [&](const HttpRequest&) -> Result<HttpResponse> {
    ++lookups;
    // Lookups 1 and 2 are valid JSON without metadata and lookup 3 is no JSON at all; none of them
    // says anything about the Space, so polling goes on.
    if (lookups <= 2) return HttpResponse{200, R"({"data":{"audioSpace":{}}})"};
    if (lookups == 3) return HttpResponse{200, "<html>busy</html>"};
    if (lookups == 4)
      return HttpResponse{200, R"({"data":{"audioSpace":{"metadata":{"state":"Running"}}}})"};
    // No state: the earlier "Running" stays.
    if (lookups == 5)
      return HttpResponse{200, R"({"data":{"audioSpace":{"metadata":{"title":"x"}}}})"};
    return HttpResponse{200, R"({"data":{"audioSpace":{"metadata":{"state":"Ended"}}}})"};
  });
  client.on("/live_video_stream/status/", 200, R"({"source":{}})");
  const std::string out = record(std::chrono::seconds(5));
  EXPECT_EQ(lookups, 6);
  // Comparing the whole output, not a part of it, is what proves the quiet: a line printed for any
  // of the odd answers would fail the test.
  EXPECT_EQ(out,
            "[+] Live mode - recording until Space ends\n"
            "\n[+] Space ended (state: Ended)\n"
            "\n[+] Total segments written: 0\n"
            "[+] Waiting for replay to become available (max 0 sec)...\n"
            "[+] Waiting for replay... (1/1)\n"
            "[+] Replay not available within wait time, keeping live recording\n");
}

// Metadata without a state ends the phase when no "Running" came before it, unlike the fifth
// lookup of the test above, where the earlier state holds. The state is then printed empty, and
// with nothing captured there is no conversion.
TEST_F(LiveRecorderTest, AnAnswerWithoutStateEndsThePhaseAtOnce) {
  scriptSpace(0, R"({"data":{"audioSpace":{"metadata":{"title":"only a title"}}}})");
  const std::string out = record(std::chrono::seconds(5));
  EXPECT_THAT(out, HasSubstr("\n[+] Space ended (state: )\n"));
  EXPECT_THAT(out, Not(HasSubstr("Converting")));
  EXPECT_EQ(lookupTokens.size(), 1u);
}

// An error page is no playlist, even when its body happens to read as one.
TEST_F(LiveRecorderTest, PlaylistErrorStatusIsAFailedPoll) {
  client.on("/1.1/guest/activate.json", 200, R"({"guest_token":"gt"})");
  int lookups = 0;
  client.on("/AudioSpaceById", [&](const HttpRequest&) -> Result<HttpResponse> {
    const char* state = ++lookups <= 2 ? "Running" : "Ended";
    return HttpResponse{200, std::string(R"({"data":{"audioSpace":{"metadata":{"state":")") +
                                 state + R"(","media_key":"k"}}}})"};
  });
  client.on("/live_video_stream/status/", 200, R"({"source":{"location":"https://m/live.m3u8"}})");
  // The body is a well-formed playlist and its segment can be fetched, so only the 404 status can
  // keep the segment out. Code that looked at the body alone would record it.
  client.on("/live.m3u8", 404, "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:3.0,\nchunk_1.aac\n");
  client.on("/chunk_1.aac", 200, "AUDIO");
  const std::string out = record(std::chrono::seconds(5));
  EXPECT_THAT(out, HasSubstr("[+] Total segments written: 0\n"));
  // The requests are checked as well as the total, since a segment fetched and then dropped would
  // still leave the total at 0.
  for (const HttpRequest& request : client.sent) {
    EXPECT_THAT(request.url, Not(HasSubstr("chunk_1"))) << "segment of an error page fetched";
  }
}

// A refusal by the service triggers the refresh at once, without waiting for the token to be 45
// minutes old. Exactly two lookups show that the new token is used on the next try.
TEST_F(LiveRecorderTest, ARefusedGuestTokenIsReplacedAtOnce) {
  client.on("/1.1/guest/activate.json", [this](const HttpRequest&) -> Result<HttpResponse> {
    return HttpResponse{200, R"({"guest_token":"gt)" + std::to_string(++tokens) + R"("})"};
  });
  client.on("/AudioSpaceById", [this](const HttpRequest& r) -> Result<HttpResponse> {
    lookupTokens.push_back(r.header("X-Guest-Token"));
    // The answer depends on the token, not on the count, so the run cannot end until a lookup
    // carries a different token.
    if (r.header("X-Guest-Token") == "gt1") {
      return HttpResponse{403, R"({"errors":[{"code":239,"message":"Bad guest token."}]})"};
    }
    return HttpResponse{200, R"({"data":{"audioSpace":{"metadata":{"state":"Ended"}}}})"};
  });
  const std::string out = record(std::chrono::seconds(5));
  EXPECT_EQ(lookupTokens, (std::vector<std::string>{"gt1", "gt2"}));
  EXPECT_THAT(out, HasSubstr("[+] Refreshing guest token...\n[+] Guest token refreshed\n"));
}

TEST_F(LiveRecorderTest, PollsFailingForAMinuteAreReportedOnceAndSoIsTheRecovery) {
  // Polls 5 s apart: 20 polls fail (95 s), then the Space is running again, then it ends.
  client.on("/1.1/guest/activate.json", 200, R"({"guest_token":"gt"})");
  int lookups = 0;
  client.on("/AudioSpaceById", [&](const HttpRequest&) -> Result<HttpResponse> {
    ++lookups;
    if (lookups == 1)
      return HttpResponse{200, R"({"data":{"audioSpace":{"metadata":{"state":"Running"}}}})"};
    // Lookups 2 to 11 fail with 503 at 5 to 50 s, and 12 to 21 with a refused connection at 55 to
    // 100 s. A minute after the first failure is 65 s, lookup 14, so the warning names the later
    // error.
    if (lookups <= 11) return HttpResponse{503, "Service Unavailable"};
    if (lookups <= 21) return fail("Connection refused");
    if (lookups <= 23)
      return HttpResponse{200, R"({"data":{"audioSpace":{"metadata":{"state":"Running"}}}})"};
    return HttpResponse{200, R"({"data":{"audioSpace":{"metadata":{"state":"Ended"}}}})"};
  });
  client.on("/live_video_stream/status/", 200, R"({"source":{}})");
  const std::string out = record(std::chrono::seconds(5));
  const std::string warning =
      "\n[!] Polls have been failing for 60 s; last error: Connection refused\n";
  EXPECT_THAT(out, HasSubstr(warning));
  // The first and last places of the text are the same only if it was printed once, though the
  // failures go on for 35 s after the warning.
  EXPECT_EQ(out.find("[!] Polls have been failing"), out.rfind("[!] Polls have been failing"));
  EXPECT_THAT(out, HasSubstr("[+] Polls are working again\n"));
  EXPECT_LT(out.find(warning), out.find("[+] Polls are working again"));
}

TEST_F(LiveRecorderTest, PollsFailingForLessThanAMinuteStayQuiet) {
  client.on("/1.1/guest/activate.json", 200, R"({"guest_token":"gt"})");
  int lookups = 0;
  client.on("/AudioSpaceById", [&](const HttpRequest&) -> Result<HttpResponse> {
    ++lookups;
    if (lookups <= 12) return HttpResponse{503, "Service Unavailable"};  // 55 s of failures
    return HttpResponse{200, R"({"data":{"audioSpace":{"metadata":{"state":"Ended"}}}})"};
  });
  const std::string out = record(std::chrono::seconds(5));
  // "Polls" begins the recovery line and is part of the warning, so this rules out both: no
  // recovery is announced for a failure that was never reported.
  EXPECT_THAT(out, Not(HasSubstr("Polls")));
}

TEST(ReplayPollCount, IsTheWaitInFiveSecondStepsAtLeastOnce) {
  struct Case {
    std::int64_t waitSec, polls;
  } cases[] = {{900, 180}, {10, 2}, {9, 1}, {0, 1}, {4, 1}, {-5, 1}};
  // The division drops the remainder, so 9 s gives 1 poll; 4 s gives 0 and -5 s gives -1, and both
  // are raised to 1.
  for (const auto& c : cases) EXPECT_EQ(replayPollCount(c.waitSec), c.polls) << c.waitSec;
}

}  // namespace
}  // namespace tarnwick
