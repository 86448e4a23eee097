#include "watch/watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/file_path.h"
#include "testing/manual_clock.h"
#include "testing/scripted_http_client.h"
#include "testing/shared_http_client.h"
#include "testing/temp_workspace.h"

namespace tarnwick::watch {
namespace {

using tarnwick::testing::ManualClock;
using tarnwick::testing::ScriptedHttpClient;
using ::testing::HasSubstr;
using ::testing::Not;

// How a stand-in recording behaves: it runs for `checks` looks, then ends with `status`, after
// writing the output file (or not) and its log.
struct ChildScript {
  int checks = 2;
  platform::ExitStatus status;
  bool writesOutput = true;
  std::string log;
};

class FakeChild final : public platform::ChildProcess {
 public:
  FakeChild(ChildScript script, std::string output, int& interrupts)
      : script_(std::move(script)), output_(std::move(output)), interrupts_(interrupts) {}
  std::optional<platform::ExitStatus> exitStatus() override {
    if (--script_.checks > 0) return std::nullopt;
    if (script_.writesOutput) std::ofstream(output_) << "audio";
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
  std::string watch(std::vector<std::string> names) {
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
          const std::string output = args[4];
          const std::string space = args[1].substr(args[1].rfind('/') + 1);
          const ChildScript& script = children[space];
          std::ofstream(log) << script.log;
          return std::make_unique<FakeChild>(script, output, interrupts);
        },
        .stamp = [] { return std::string("20260101-000000"); }};
    Watcher watcher(std::move(options), std::move(services), WatchEvents(false));
    ::testing::internal::CaptureStdout();
    result = watcher.run(stop_.get_token());
    return ::testing::internal::GetCapturedStdout();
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
  children["1Crashes"] = {.checks = 1,
                          .status = {.code = 0, .signal = 11},
                          .writesOutput = false,
                          .log = "[*] Space ID: 1Crashes\n"};
  children["1Works"] = {.checks = 3, .status = {}, .writesOutput = true};
  const std::string out = watch({"alpha", "beta", "ghost"});

  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(startsOf("1Crashes"), 1 + kMaxRetries);
  EXPECT_EQ(startsOf("1Works"), 1);
  const std::string works = inFolder("good-talk_20260101-000000.m4a");
  EXPECT_THAT(out, HasSubstr("[watch] @beta is live: \"Good talk\" -> " + works + "\n"));
  EXPECT_THAT(out, HasSubstr("[watch] " + works + " finished ("));
  EXPECT_THAT(out, HasSubstr("failed: ended by signal 11; giving up on this Space\n"));
  EXPECT_THAT(out, HasSubstr("[watch] @ghost: no such user\n"));
  EXPECT_EQ(started.front(),
            (std::vector<std::string>{"-s", "https://x.com/i/spaces/1Crashes", "--from-start", "-o",
                                      inFolder("bad-luck_20260101-000000.m4a"), "--replay-wait",
                                      "900", "-c", "cookies.txt"}));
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
  children["1Once"] = {.checks = 1,
                       .status = {.code = 1},
                       .writesOutput = false,
                       .log = "[*] Space ID: 1Once\n[-] Error: lookup failed: HTTP 503\n"};
  const std::string out = watch({"alpha"});
  EXPECT_EQ(startsOf("1Once"), 2);
  EXPECT_THAT(out, HasSubstr("[watch] @alpha is live: \"\" -> " +
                             inFolder("alpha_20260101-000000.m4a") + "\n"));
  EXPECT_THAT(out, HasSubstr("failed: Error: lookup failed: HTTP 503; trying again while the "
                             "Space is live\n"));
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
      .log = "[+] Segments written: 3\n[+] Partial recording saved to " + partial + "\n"};
  // Its partial file never appeared: then the recording counts as failed.
  children["1Longer"] = {.checks = 1000000,
                         .status = {},
                         .writesOutput = false,
                         .log = "[+] Partial recording saved to " + inFolder("gone.m4a") + "\n"};
  const std::string out = watch({"alpha", "beta"});
  EXPECT_EQ(interrupts, 2);
  EXPECT_THAT(out,
              HasSubstr("[watch] Stopping; waiting for 2 recording(s) to save what they have"));
  EXPECT_THAT(out, HasSubstr(inFolder("long_20260101-000000.m4a") +
                             " interrupted; partial recording saved to " + partial + "\n"));
  EXPECT_THAT(out,
              HasSubstr(inFolder("longer_20260101-000000.m4a") + " failed: nothing was recorded"));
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
