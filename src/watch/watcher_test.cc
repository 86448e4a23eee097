#include "watch/watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/file_path.h"
#include "base/text.h"
#include "naming/output_path.h"
#include "platform/file_lock.h"
#include "testing/manual_clock.h"
#include "testing/scripted_http_client.h"
#include "testing/shared_http_client.h"
#include "testing/string_console.h"
#include "testing/temp_workspace.h"
#include "watch/watch_state.h"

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
  bool hangs = false;                       // a first interrupt does not end it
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
      std::string line = toJsonLine(outcome);
      // The audio's length, which the recording adds when it knows it.
      if (outcome.audioSeconds) {
        line.insert(line.size() - 1, ",\"audioSeconds\":" + std::to_string(*outcome.audioSeconds));
      }
      std::ofstream(outcomeFile_) << line << "\n";
    }
    return script_.status;
  }
  void interrupt() override {
    ++interrupts_;
    if (script_.hangs) {
      script_.hangs = false;
      return;
    }
    script_.checks = 1;  // ends at its next look
  }
  long id() const override { return 0; }  // no process: a later watch finds it gone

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
      if (lookupAnswer) return lookupAnswer(r);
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
      if (++polls_ > pollsBeforeStop && !neverStop) stop_.request_stop();
      if (polls_ == 1 && atFirstPoll) atFirstPoll();
      if (refusedPolls.contains(polls_)) return HttpResponse{403, R"({"errors":[]})"};
      return HttpResponse{liveStatus, liveAnswer};
    });
  }

  // Runs the watch over `names`; returns what it printed.
  std::string watch(std::vector<std::string> names, bool json = false) {
    WatchOptions options{
        .screenNames = std::move(names), .folder = folder(), .cookieFile = "cookies.txt"};
    if (tune) tune(options);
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
        .stamp = [] { return std::string("20260101-000000"); },
        .reloadHosts = reloadHosts,
        .workFolder = workFolder()};
    tarnwick::testing::StringConsole console;
    Watcher watcher(std::move(options), std::move(services), WatchEvents(console, json));
    result = watcher.run(stop_.get_token());
    return console.text();
  }

  std::string folder() const { return (workspace_.dir / "work").string(); }
  std::string workFolder() const { return workspace_.dir.string(); }
  // Runs the watch again in the same folder, as a restart does.
  std::string watchAgain(std::vector<std::string> names, int polls) {
    started.clear();
    stop_ = std::stop_source();
    polls_ = 0;
    pollsBeforeStop = polls;
    return watch(std::move(names));
  }
  std::size_t sentTo(std::string_view part) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        service_.sent,
        [&](const HttpRequest& request) { return request.url.find(part) != std::string::npos; }));
  }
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
  int refusedLookups = 0;   // user lookups answered 403 first
  std::string userQueryId;  // non-empty: the only id UserByScreenName answers
  long liveStatus = 200;
  std::string liveAnswer = R"({"users":{}})";
  std::map<std::string, ChildScript> children;
  std::vector<std::vector<std::string>> started;
  int interrupts = 0;
  Status result;
  std::function<void(WatchOptions&)> tune;
  std::set<int> refusedPolls;                // polls answered 403, counted from 1
  bool neverStop = false;                    // only the watch itself ends the run
  ScriptedHttpClient::Handler lookupAnswer;  // when set, answers every user lookup
  std::function<void()> atFirstPoll;
  HostListReload reloadHosts;
};

TEST_F(WatcherTest, ACrashingRecordingTouchesNeitherTheOthersNorTheWatchAndIsTriedThreeTimesMore) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Crashes", "Bad luck") + "," +
               liveEntry("2", "1Works", "Good talk") + "}}";
  children["1Crashes"] = {.checks = 1, .status = {.code = 0, .signal = 11}, .writesOutput = false};
  children["1Works"] = {
      .checks = 3,
      .status = {},
      .outcome = RecordingOutcome{.result = RecordingResult::kFinished, .audioSeconds = 3512.4}};
  const std::string out = watch({"alpha", "beta", "ghost"});

  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(startsOf("1Crashes"), 1 + kMaxRetries);
  EXPECT_EQ(startsOf("1Works"), 1);
  const std::string works = inFolder("good-talk_20260101-000000.m4a");
  EXPECT_THAT(out, HasSubstr("[watch] @beta is live: \"Good talk\" -> " + works + "\n"));
  EXPECT_THAT(out, HasSubstr("[watch] @beta: " + works + " finished ("));
  EXPECT_THAT(out, HasSubstr(", 58m32s of audio, "));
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

// A recording whose file lacks some of its audio is shown as such, with the recording's own
// words, and not tried again: what could be had is in the file and the audio kept beside it.
TEST_F(WatcherTest, ARecordingThatLostAudioIsShownIncomplete) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Lossy", "Lossy") + "}}";
  pollsBeforeStop = 3;
  const std::string cause =
      "lossy.m4a plays 10.2 s of the 28.6 s of audio captured (18.4 s "
      "missing); the captured audio is kept in /w/tarn-1.ts";
  children["1Lossy"] = {
      .checks = 1,
      .status = {.code = 1},
      .outcome = RecordingOutcome{
          .result = RecordingResult::kPartial, .audioSeconds = 10.2, .cause = cause}};
  const std::string out = watch({"alpha"});
  EXPECT_EQ(startsOf("1Lossy"), 1);
  EXPECT_THAT(out, HasSubstr("[watch] @alpha: " + inFolder("lossy_20260101-000000.m4a") +
                             " incomplete (10s of audio): " + cause + "\n"));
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
  pollsBeforeStop = 2;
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
  EXPECT_THAT(out, HasSubstr("[watch] @alpha: " + inFolder("long_20260101-000000.m4a") +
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
  EXPECT_EQ(std::ranges::count_if(service_.sent,
                                  [](const HttpRequest& r) { return r.url == "https://x.com/"; }),
            1);
  EXPECT_EQ(sentTo("/Moved_User_Id-01/UserByScreenName"), 2u);
  EXPECT_GE(sentTo("avatar_content?user_ids=1%2C2&"), 1);
}

// One refused listing is tried again; only refusals in a row end the watch, and then only
// once its recordings have ended on their own.
TEST_F(WatcherTest, RefusedListingsAreTriedAgainAndNeverCutARecordingShort) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Talk", "Talk") + "}}";
  children["1Talk"] = {.checks = 60,
                       .status = {},
                       .outcome = RecordingOutcome{.result = RecordingResult::kFinished}};
  refusedPolls = {2};
  pollsBeforeStop = 4;
  std::string out = watch({"alpha"});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_THAT(out, HasSubstr("[watch] the service refused the cookies of cookies.txt (HTTP 403); "
                             "trying again in 2 s\n"));
  EXPECT_EQ(startsOf("1Talk"), 1);

  // Refused for good: no more polls, and the running recording still ends on its own.
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Next", "Next") + "}}";
  children["1Next"] = children["1Talk"];
  refusedPolls = {2, 3, 4, 5, 6};
  interrupts = 0;
  out = watchAgain({"alpha"}, 100);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "the service refused the cookies of cookies.txt (HTTP 403): sign in to the site again "
            "and export its cookies anew");
  EXPECT_EQ(polls_, 1 + kRefusedPollsBeforeGivingUp);
  EXPECT_EQ(interrupts, 0);
  EXPECT_THAT(out, HasSubstr("next_20260101-000000.m4a finished ("));
  EXPECT_THAT(out, HasSubstr("no more polls, the running recordings go on"));
}

// A watch stopped while a Space is live keeps that apart from an ended Space: the next watch
// records it again from its start, naming what the first one saved.
TEST_F(WatcherTest, ASpaceStoppedByTheWatchIsRecordedAgainWholeWhenStillLive) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Live", "Live") + "}}";
  pollsBeforeStop = 1;
  const std::string partial = inFolder("live_20260101-000000_partial.m4a");
  std::ofstream(partial) << "audio";
  children["1Live"] = {
      .checks = 1000000,
      .status = {},
      .writesOutput = false,
      .outcome = RecordingOutcome{.result = RecordingResult::kPartial, .output = partial}};
  (void)watch({"alpha"});
  EXPECT_EQ(interrupts, 1);

  children["1Live"] = {
      .checks = 2, .status = {}, .outcome = RecordingOutcome{.result = RecordingResult::kFinished}};
  const std::string out = watchAgain({"alpha"}, 3);
  ASSERT_EQ(startsOf("1Live"), 1);
  EXPECT_EQ(argumentOf(started.front(), "--from-start"), "-o");  // the flag is there
  EXPECT_THAT(out, HasSubstr("[watch] @alpha: recording 1Live again from its start; the earlier "
                             "recording, stopped with the watch, is " +
                             partial + "\n"));
  EXPECT_THAT(out, HasSubstr(" finished ("));
  // Ended now: a third watch leaves it alone.
  EXPECT_EQ(watchAgain({"alpha"}, 2).find("is live"), std::string::npos);
}

// A watch that died with its recordings (a reboot, a kill) left them "recording": the next one
// finds their processes gone, names what they left, and records the Space again.
TEST_F(WatcherTest, RecordingsThatDiedWithAnEarlierWatchCountAsStopped) {
  WatchState earlier;
  earlier.started("1Died", "alpha", inFolder("died.m4a"), 1);
  earlier.runsAs("1Died", 999999999, 1);  // no such process
  ASSERT_TRUE(saveWatchState(folder(), earlier));
  std::ofstream(workspace_.dir / "tarn-12345.ts") << "segments";
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Died", "Died") + "}}";
  children["1Died"] = {
      .checks = 1, .status = {}, .outcome = RecordingOutcome{.result = RecordingResult::kFinished}};
  pollsBeforeStop = 2;
  const std::string out = watch({"alpha"});
  EXPECT_THAT(out, HasSubstr("[watch] @alpha: the recording " + inFolder("died.m4a") +
                             " ended with an earlier watch; what it had fetched may be in " +
                             pathText(workspace_.dir / "tarn-12345.ts") + "\n"));
  EXPECT_EQ(startsOf("1Died"), 1);
  EXPECT_THAT(
      out, HasSubstr("the earlier recording, stopped with the watch, is " + inFolder("died.m4a")));
}

TEST_F(WatcherTest, ASecondWatchOnTheFolderRefusesToStartNamingTheFirst) {
  std::filesystem::create_directories(folder());
  auto held = platform::FileLock::tryTake(inFolder(".tarnwick-watch.lock"), "4242");
  ASSERT_TRUE(held && *held);
  (void)watch({"alpha"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "another watch (pid 4242) is already watching " + folder());
  EXPECT_TRUE(service_.sent.empty());
  held->value().releaseAndRemove();
  (void)watchAgain({"alpha"}, 1);
  EXPECT_TRUE(result) << result.error().message();
  EXPECT_FALSE(std::filesystem::exists(inFolder(".tarnwick-watch.lock")));
}

// A recording that does not end after the stop's first interrupt is named, and after the limit
// gets a second one.
TEST_F(WatcherTest, AStopWaitsForAHungRecordingOnlyUpToItsLimit) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Hung", "Hung") + "}}";
  pollsBeforeStop = 1;
  tune = [](WatchOptions& options) { options.stopWaitLimit = Seconds(7); };
  children["1Hung"] = {.checks = 1000000, .status = {}, .writesOutput = false, .hangs = true};
  const std::string out = watch({"alpha"});
  const std::string file = inFolder("hung_20260101-000000.m4a");
  EXPECT_EQ(interrupts, 2);
  EXPECT_THAT(out, HasSubstr("[watch] @alpha: waiting for " + file + "\n"));
  EXPECT_THAT(out, HasSubstr("[watch] @alpha: " + file +
                             " has not ended after 7s; interrupting it again\n"));
}

// A lookup the service keeps refusing never holds up the polls of the hosts already known; a
// restarted watch polls them at once, before any lookup.
TEST_F(WatcherTest, LookupsNeverHoldUpThePollsOfKnownHosts) {
  lookupAnswer = [](const HttpRequest& r) -> Result<HttpResponse> {
    if (r.url.find("alpha") != std::string::npos) {
      return HttpResponse{200, R"({"data":{"user":{"result":{"rest_id":"1"}}}})"};
    }
    return HttpResponse{429, "", "", {{"x-rate-limit-reset", "9999999999"}}};
  };
  tune = [](WatchOptions& options) {
    options.lookupPacing.maxWait = Seconds(5);
    options.lookupPacing.attemptsPerCall = 1;
  };
  pollsBeforeStop = 5;
  (void)watch({"alpha", "slow"});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(polls_, 6);
  EXPECT_LT(clock_.elapsed(), 6 * 30 + 1);  // a poll every interval

  service_.sent.clear();
  (void)watchAgain({"alpha", "slow"}, 1);
  ASSERT_FALSE(service_.sent.empty());
  EXPECT_THAT(service_.sent.front().url, HasSubstr("avatar_content?user_ids=1&"));
  EXPECT_EQ(sentTo("UserByScreenName"), sentTo("screen_name%22%3A%22slow"));
}

TEST_F(WatcherTest, TheCookiesAreCheckedByTheFirstPollBeforeOtherLookups) {
  refusedPolls = {1, 2, 3};
  (void)watch({"alpha", "beta", "ghost"});
  ASSERT_FALSE(result);
  EXPECT_EQ(sentTo("UserByScreenName"), 1u);
}

// A listing of the wrong shape is a failed poll, told once while it stays the same, never
// "nobody live"; the polls back off meanwhile.
TEST_F(WatcherTest, AListingOfTheWrongShapeIsAFailedPollToldOnce) {
  liveAnswer = R"({"errors":[{"message":"Over capacity"}]})";
  pollsBeforeStop = 4;
  const std::string out = watch({"alpha"});
  const std::string line =
      "[watch] cannot poll the live Spaces: the live Spaces answer cannot be read: no \"users\" "
      "object\n";
  EXPECT_THAT(out, HasSubstr(line));
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;
  auto state = loadWatchState(folder());
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->lastPollOk());
  EXPECT_GE(clock_.elapsed(), 30 + 60 + 120);
}

struct FolderCase {
  std::string name;
  std::function<void(WatchOptions& options)> tuneOptions;
  std::function<void(const std::string& folder)> atFirstPoll;
  std::string problem;  // what the watch ends with, after "cannot record: "
};

class WatcherFolderTest : public WatcherTest, public ::testing::WithParamInterface<FolderCase> {};

// Whether a folder that holds a taken lock can be removed: Windows keeps a folder in use, so
// there a running watch's folder cannot go.
bool foldersInUseCanBeRemoved() {
  tarnwick::testing::TempWorkspace workspace;
  const std::filesystem::path probe = workspace.dir / "probe";
  std::filesystem::create_directories(probe);
  auto lock = platform::FileLock::tryTake((probe / "lock").string(), "probe");
  std::error_code error;
  std::filesystem::remove_all(probe, error);
  return !error;
}

// A folder that cannot take a recording ends the watch with the reason, so that a service
// manager sees it; no recording is started into it meanwhile.
TEST_P(WatcherFolderTest, EndsTheWatchWithTheReason) {
  if (GetParam().atFirstPoll && !foldersInUseCanBeRemoved()) {
    GTEST_SKIP() << "this system keeps a folder in use";
  }
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Talk", "Talk") + "}}";
  pollsBeforeStop = 100;
  tune = GetParam().tuneOptions;
  atFirstPoll = [this] {
    if (GetParam().atFirstPoll) GetParam().atFirstPoll(folder());
  };
  neverStop = true;
  std::filesystem::create_directories(folder());
  const std::string out = watch({"alpha"});
  ASSERT_FALSE(result);
  std::string problem = GetParam().problem;
  if (const auto at = problem.find("FOLDER"); at != std::string::npos) {
    problem.replace(at, 6, folder());
  }
  EXPECT_THAT(result.error().message(), HasSubstr("cannot record: "));
  EXPECT_THAT(result.error().message(), HasSubstr(problem));
  // Seen broken before the first poll: nothing was started into it.
  if (!GetParam().atFirstPoll) {
    EXPECT_EQ(startsOf("1Talk"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Watch, WatcherFolderTest,
    ::testing::Values(FolderCase{"DiskFull",
                                 [](WatchOptions& options) {
                                   options.freeSpaceNeeded =
                                       std::numeric_limits<std::uintmax_t>::max();
                                 },
                                 nullptr, "free in FOLDER, and a recording needs"},
                      FolderCase{"FolderGone", nullptr,
                                 [](const std::string& folder) {
                                   std::filesystem::remove_all(folder);
                                   std::ofstream(folder) << "not a folder";
                                 },
                                 "the folder FOLDER is gone"}),
    [](const ::testing::TestParamInfo<FolderCase>& test) { return test.param.name; });

TEST_F(WatcherTest, AChangedHostListIsTakenAtTheNextPoll) {
  liveAnswer = "{\"users\":{" + liveEntry("2", "1Beta", "Beta") + "}}";
  children["1Beta"] = {
      .checks = 1, .status = {}, .outcome = RecordingOutcome{.result = RecordingResult::kFinished}};
  int asked = 0;
  reloadHosts = [&asked]() -> std::optional<Result<std::vector<std::string>>> {
    if (++asked == 3) return Result<std::vector<std::string>>(std::vector<std::string>{"beta"});
    if (asked == 5) return Result<std::vector<std::string>>(fail("line 2: not a screen name"));
    return std::nullopt;
  };
  pollsBeforeStop = 5;
  const std::string out = watch({"alpha"});
  EXPECT_THAT(out, HasSubstr("[watch] the host list changed: watching 1 user(s) now\n"));
  EXPECT_THAT(out, HasSubstr("[watch] the host list changed but cannot be used (line 2: not a "
                             "screen name); watching the same hosts as before\n"));
  EXPECT_EQ(startsOf("1Beta"), 1);
  EXPECT_THAT(service_.sent.back().url, HasSubstr("user_ids=2&"));
}

TEST_F(WatcherTest, RecordingsAreNamedByTheTemplate) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Talk", "Talk") + "}}";
  pollsBeforeStop = 1;
  tune = [](WatchOptions& options) { options.nameTemplate = "{host}_{date}_{id}"; };
  (void)watch({"alpha"});
  ASSERT_EQ(startsOf("1Talk"), 1);
  EXPECT_EQ(argumentOf(started.front(), "-o"), inFolder("alpha_20260101-000000_1talk.m4a"));
}

// A title whose transliteration is long (Chinese here) gets the record command's default name,
// shortened so that every file made beside the recording fits the name limit.
TEST_F(WatcherTest, ALongTitleGetsANameThatFits) {
  std::string title;
  for (int i = 0; i < 300; ++i) title += "\xE4\xB8\xAD";  // 中
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Long", title) + "}}";
  pollsBeforeStop = 1;
  (void)watch({"alpha"});
  ASSERT_EQ(startsOf("1Long"), 1);
  const std::string output = argumentOf(started.front(), "-o");
  EXPECT_LE(filePath(naming::longestNameBeside(output)).filename().string().size(), 255u);
  EXPECT_TRUE(output.ends_with("_20260101-000000.m4a")) << output;
}

TEST_F(WatcherTest, ProblemLinesNameTheHostNotItsId) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "../../etc", "Bad") + "}}";
  pollsBeforeStop = 1;
  const std::string out = watch({"alpha"});
  EXPECT_THAT(out, HasSubstr("[watch] @alpha is live in a Space whose id is unusable: "
                             "\"../../etc\"\n"));
}

TEST_F(WatcherTest, AQuietHourIsToldByAHeartbeat) {
  pollsBeforeStop = 2 * 3600 / 30;
  const std::string out = watch({"alpha"});
  // Once an hour: the clock starts at 08:00, the run ends two hours later.
  const std::string heartbeat = "[watch] watching 1 host(s), last poll OK at 2027-01-15 09:00:";
  EXPECT_THAT(out, HasSubstr(heartbeat));
  EXPECT_EQ(out.find(heartbeat), out.rfind(heartbeat));
}

// With --json every line is one event, and every event about a Space names its host and id.
TEST_F(WatcherTest, JsonEventsNameTheHostAndTheSpaceAndTheAudioLength) {
  liveAnswer = "{\"users\":{" + liveEntry("1", "1Talk", "Talk") + "}}";
  pollsBeforeStop = 2;
  children["1Talk"] = {
      .checks = 1,
      .status = {},
      .outcome = RecordingOutcome{.result = RecordingResult::kFinished, .audioSeconds = 95.5}};
  const std::string out = watch({"alpha"}, /*json=*/true);
  std::string_view rest = out;
  bool finished = false;
  while (!rest.empty()) {
    const std::string_view line = takeLine(rest);
    const auto event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(event.is_object() && event.contains("event")) << line;
    if (event["event"] == "live" || event["event"] == "finished") {
      EXPECT_EQ(event["user"], "alpha") << line;
      EXPECT_EQ(event["space"], "1Talk") << line;
    }
    if (event["event"] == "finished") {
      finished = true;
      EXPECT_EQ(event["audioSeconds"], 95.5);
    }
  }
  EXPECT_TRUE(finished) << out;
}

}  // namespace
}  // namespace tarnwick::watch
