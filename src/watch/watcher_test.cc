#include "watch/watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "base/file_path.h"
#include "base/text.h"
#include "testing/manual_clock.h"
#include "testing/scripted_http_client.h"
#include "testing/shared_http_client.h"
#include "testing/string_console.h"
#include "testing/temp_workspace.h"

namespace tarnwick::watch {
namespace {

using tarnwick::testing::ManualClock;
using tarnwick::testing::ScriptedHttpClient;
using ::testing::HasSubstr;
using ::testing::Not;

// How a stand-in recording behaves: it runs for `checks` looks, then ends with `status`, after
// writing the output file (or not) and its outcome file (unless it has none, as after a crash).
struct ChildScript {
  int checks = 2;
  platform::ExitStatus status;
  bool writesOutput = true;
  std::optional<RecordingOutcome> outcome;  // its output, when left empty, is the one it was given
};

// The value that follows `flag` in `args`, or "".
std::string argumentOf(const std::vector<std::string>& args, std::string_view flag) {
  auto found = std::ranges::find(args, flag);
  return found == args.end() || found + 1 == args.end() ? "" : *(found + 1);
}

class FakeChild final : public platform::ChildProcess {
 public:
  FakeChild(ChildScript script, const std::vector<std::string>& args, int& interrupts)
      : script_(std::move(script)),
        output_(argumentOf(args, "-o")),
        outcomeFile_(argumentOf(args, "--outcome-file")),
        interrupts_(interrupts) {}
  std::optional<platform::ExitStatus> exitStatus() override {
    if (--script_.checks > 0) return std::nullopt;
    if (script_.writesOutput) std::ofstream(output_) << "audio";
    if (script_.outcome) {
      RecordingOutcome outcome = *script_.outcome;
      if (outcome.output.empty()) outcome.output = output_;
      EXPECT_TRUE(writeRecordingOutcome(outcomeFile_, outcome));
    }
    return script_.status;
  }
  void interrupt() override {
    ++interrupts_;
    script_.checks = 1;  // ends at its next look
  }
  long id() const override { return 1; }

 private:
  ChildScript script_;
  std::string output_;
  std::string outcomeFile_;
  int& interrupts_;
};

// A service with the users alpha (id 1), beta (id 2) and no "ghost", whose avatar_content lists
// the Spaces of `live` for `polls` polls and then stops the watch.
class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest() {
    service_.on("guest/activate", 200, R"({"guest_token":"1234"})");
    service_.on("UserByScreenName", [this](const HttpRequest& r) -> Result<HttpResponse> {
      if (!userQueryId.empty() && r.url.find("/" + userQueryId + "/") == std::string::npos) {
        return HttpResponse{404, ""};  // the service moved the query
      }
      if (refusedLookups > 0) {
        --refusedLookups;
        return HttpResponse{403, R"({"errors":[{"code":239,"message":"Bad guest token."}]})"};
      }
      if (r.url.find("alpha") != std::string::npos) {
        return HttpResponse{200, R"({"data":{"user":{"result":{"rest_id":"1"}}}})"};
      }
      if (r.url.find("beta") != std::string::npos) {
        return HttpResponse{200, R"({"data":{"user":{"result":{"rest_id":"2"}}}})"};
      }
      return HttpResponse{200, R"({"data":{}})"};
    });
    service_.on("avatar_content", [this](const HttpRequest&) -> Result<HttpResponse> {
      if (++polls_ > pollsBeforeStop) stop_.request_stop();
      return HttpResponse{liveStatus, liveAnswer};
    });
  }

  // Runs the watch over `names`; returns what it printed.
  std::string watch(std::vector<std::string> names, bool json = false) {
    WatchOptions options{
        .screenNames = std::move(names), .folder = folder(), .cookieFile = "cookies.txt"};
    WatchServices services{
        .cookies = {{"auth_token", "a"}, {"ct0", "c"}},
        .makeClient =
            [this](std::stop_token) {
              return std::make_unique<tarnwick::testing::SharedHttpClient>(service_);
            },
        .clock = &clock_,
        .unixNow = [this] { return clock_.unixNow(); },
        .startRecording = [this](const std::vector<std::string>& args, const std::string& log)
            -> Result<std::unique_ptr<platform::ChildProcess>> {
          started.push_back(args);
          // Words for people, which the watch never takes for the outcome.
          std::ofstream(log) << "[-] Error: a line for people\n[+] Done! Output: /nowhere.m4a\n";
          const std::string space = args[1].substr(args[1].rfind('/') + 1);
          return std::make_unique<FakeChild>(children[space], args, interrupts);
        },
        .stamp = [] { return std::string("20260101-000000"); }};
    tarnwick::testing::StringConsole console;
    Watcher watcher(std::move(options), std::move(services), WatchEvents(console, json));
    result = watcher.run(stop_.get_token());
    return console.text();
  }

  std::string folder() const { return (workspace_.dir / "work").string(); }
  std::string inFolder(std::string_view name) const {
    return pathText(filePath(folder()) / filePath(name));
  }
  int startsOf(std::string_view space) const {
    return static_cast<int>(std::ranges::count_if(started, [&](const auto& args) {
      return args[1].ends_with(std::string("/") + std::string(space));
    }));
  }

  static std::string liveEntry(std::string_view user, std::string_view space,
                               std::string_view title) {
    return "\"" + std::string(user) +
           R"(":{"spaces":{"live_content":{"audiospace":{"broadcast_id":")" + std::string(space) +
           R"(","title":")" + std::string(title) + R"("}}}})";
  }

  tarnwick::testing::TempWorkspace workspace_;
  ManualClock clock_;
  ScriptedHttpClient service_;
  std::stop_source stop_;
  int polls_ = 0;
  int pollsBeforeStop = 6;
  int refusedLookups = 0;  // user lookups answered 403 first
  std::string userQueryId;  // non-empty: the only id UserByScreenName answers
  long liveStatus = 200;
  std::string liveAnswer = R"({"users":{}})";
  std::map<std::string, ChildScript> children;
  std::vector<std::vector<std::string>> started;
  int interrupts = 0;
  Status result;
};

TEST_F(WatcherTest, ACrashingRecordingTouchesNeitherTheOthersNorTheWatchAndIsTriedThreeTimesMore) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Crashes", "Bad luck") + "," +
               liveEntry("2", "1Works", "Good talk") + "}}";
  children["1Crashes"] = {.checks = 1, .status = {.code = 0, .signal = 11}, .writesOutput = false};
  children["1Works"] = {
      .checks = 3, .status = {}, .outcome = RecordingOutcome{.result = RecordingResult::kFinished}};
  const std::string out = watch({"alpha", "beta", "ghost"});

  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(startsOf("1Crashes"), 1 + kMaxRetries);
  EXPECT_EQ(startsOf("1Works"), 1);
  const std::string works = inFolder("good-talk_20260101-000000.m4a");
  EXPECT_THAT(out, HasSubstr("[watch] @beta is live: \"Good talk\" -> " + works + "\n"));
  EXPECT_THAT(out, HasSubstr("[watch] " + works + " finished ("));
  EXPECT_THAT(out, HasSubstr("failed: ended by signal 11; giving up on this Space\n"));
  EXPECT_THAT(out, HasSubstr("[watch] @ghost: no such user\n"));
  const std::string crashes = inFolder("bad-luck_20260101-000000.m4a");
  EXPECT_EQ(started.front(),
            (std::vector<std::string>{"-s", "https://x.com/i/spaces/1Crashes", "--from-start", "-o",
                                      crashes, "--replay-wait", "900", "-c", "cookies.txt",
                                      "--outcome-file", crashes + ".outcome.json"}));
  // Read once and gone: the state file keeps what matters.
  EXPECT_FALSE(std::filesystem::exists(works + ".outcome.json"));
  // The next watch in this folder records neither again.
  started.clear();
  stop_ = std::stop_source();
  polls_ = 0;
  (void)watch({"alpha", "beta"});
  EXPECT_TRUE(started.empty());
}

TEST_F(WatcherTest, AnEarlyFailureIsReportedWithTheRecordingsOwnWordsAndRetried) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Once", "") + "}}";
  pollsBeforeStop = 2;
  children["1Once"] = {
      .checks = 1,
      .status = {.code = 1},
      .writesOutput = false,
      .outcome = RecordingOutcome{.cause = "Error getting space info: lookup failed: HTTP 503"}};
  const std::string out = watch({"alpha"});
  EXPECT_EQ(startsOf("1Once"), 2);
  EXPECT_THAT(out, HasSubstr("[watch] @alpha is live: \"\" -> " +
                             inFolder("alpha_20260101-000000.m4a") + "\n"));
  EXPECT_THAT(out, HasSubstr("failed: Error getting space info: lookup failed: HTTP 503; trying "
                             "again while the Space is live\n"));
}

// An outcome file of an earlier try under the same name says nothing of this one.
TEST_F(WatcherTest, AnOutcomeLeftByAnEarlierTryIsNotTaken) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Again", "Again") + "}}";
  pollsBeforeStop = 1;
  const std::string output = inFolder("again_20260101-000000.m4a");
  std::ofstream(inFolder("kept.m4a")) << "audio of the earlier try";
  ASSERT_TRUE(writeRecordingOutcome(output + ".outcome.json", {.result = RecordingResult::kFinished,
                                                               .output = inFolder("kept.m4a")}));
  children["1Again"] = {.checks = 1, .status = {.code = 1}, .writesOutput = false};
  const std::string out = watch({"alpha"});
  EXPECT_THAT(out, HasSubstr(output + " failed: exit status 1; trying again"));
  EXPECT_THAT(out, Not(HasSubstr("finished")));
}

TEST_F(WatcherTest, AStopPassesOneInterruptToEachRunningRecordingAndWaitsForThem) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Long", "Long") + "," +
               liveEntry("2", "1Longer", "Longer") + "}}";
  pollsBeforeStop = 1;
  const std::string partial = inFolder("long_partial.m4a");
  std::ofstream(partial) << "audio";
  children["1Long"] = {
      .checks = 1000000,
      .status = {},
      .writesOutput = false,
      .outcome = RecordingOutcome{.result = RecordingResult::kPartial, .output = partial}};
  // Its partial file is gone by the time the watch looks: then the recording counts as failed.
  children["1Longer"] = {.checks = 1000000,
                         .status = {},
                         .writesOutput = false,
                         .outcome = RecordingOutcome{.result = RecordingResult::kPartial,
                                                     .output = inFolder("gone.m4a")}};
  const std::string out = watch({"alpha", "beta"});
  EXPECT_EQ(interrupts, 2);
  EXPECT_THAT(out,
              HasSubstr("[watch] Stopping; waiting for 2 recording(s) to save what they have"));
  EXPECT_THAT(out, HasSubstr(inFolder("long_20260101-000000.m4a") +
                             " interrupted; partial recording saved to " + partial + "\n"));
  EXPECT_THAT(out,
              HasSubstr(inFolder("longer_20260101-000000.m4a") + " failed: nothing was recorded"));
}

// A guest whose token is refused gets a new one without a word: with --json, every line the
// watch prints stays one JSON event.
TEST_F(WatcherTest, GuestTokenRenewalsLeaveTheJsonEventsAlone) {
  refusedLookups = 1;
  const std::string out = watch({"alpha"}, /*json=*/true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(std::ranges::count_if(service_.sent,
                                  [](const HttpRequest& r) {
                                    return r.url.find("guest/activate") != std::string::npos;
                                  }),
            2);
  std::string_view rest = out;
  while (!rest.empty()) {
    const std::string_view line = takeLine(rest);
    const auto event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(event.is_object() && event.contains("event")) << line;
  }
  EXPECT_THAT(out, HasSubstr(R"("event":"problem")"));
  EXPECT_THAT(out, Not(HasSubstr("guest token")));
}

TEST_F(WatcherTest, AMovedUserLookupIsLearnedFromTheWebClientOnceForEveryUser) {
  userQueryId = "Moved_User_Id-01";
  pollsBeforeStop = 1;
  service_.on("https://abs.twimg.com/", 200,
              R"({1:e=>{e.exports={queryId:"Moved_User_Id-01",operationName:"UserByScreenName",)"
              R"(operationType:"query",metadata:{featureSwitches:["hidden_profile_subscriptions_)"
              R"(enabled"],fieldToggles:[]}}}})");
  service_.on("https://x.com/", 200,
              R"(<script src="https://abs.twimg.com/responsive-web/client-web/main.9a.js">)");
  const std::string out = watch({"alpha", "beta"});

  ASSERT_TRUE(result) << result.error().message();
  const std::string line =
      "[watch] The service's UserByScreenName query moved; using the one its web client uses now "
      "(Moved_…)\n";
  EXPECT_THAT(out, HasSubstr(line));
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;
  EXPECT_THAT(out, Not(HasSubstr("cannot look up the user")));
  const auto sentTo = [&](std::string_view part) {
    return std::ranges::count_if(service_.sent, [&](const HttpRequest& request) {
      return request.url.find(part) != std::string::npos;
    });
  };
  EXPECT_EQ(std::ranges::count_if(service_.sent,
                                  [](const HttpRequest& r) { return r.url == "https://x.com/"; }),
            1);
  EXPECT_EQ(sentTo("/Moved_User_Id-01/UserByScreenName"), 2);
  EXPECT_GE(sentTo("avatar_content?user_ids=1%2C2&"), 1);
}

TEST_F(WatcherTest, RefusedCookiesEndTheWatchNamingTheFile) {
  liveStatus = 403;
  (void)watch({"alpha"});
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(),
              HasSubstr("the service refused the cookies of cookies.txt (HTTP 403)"));
  EXPECT_EQ(polls_, 1);
}

}  // namespace
}  // namespace tarnwick::watch
