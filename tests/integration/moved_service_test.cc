// The service moving its GraphQL queries: recordings that learn the new ones from the fake
// service's web client (its page on the web host, its main script on the static host), keep
// them in the cache, and use the cache on the next run.
#include <gmock/gmock.h>

#include <fstream>

#include "app/record_command.h"
#include "app/settings.h"
#include "integration/fixture.h"
#include "record/live_recorder.h"
#include "service/url.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Records from a service that no longer accepts the query the recorder knows, and checks that it
// learns the current one and carries on. A MoveCase is turned into the service's options, which
// have to reach the fixture's constructor because the service is built there; the fixture then
// sets the static host and a cache file. A test adds its Space and calls record, which returns the
// console text and leaves the result in outcome. Further tests cover a client script that is too
// large, the live phase's own lookups and a refused redirect.
constexpr const char* kSpace = "1MovedSpace";
constexpr const char* kSwitch = "spaces_2026_h1_audio_enabled";

// One way for the service to change: operations that moved, how an outdated query is answered, and
// switches a query must now send. The notice is the console text expected for it, without the
// leading "[*] " and the line end.
struct MoveCase {
  std::string name;
  std::vector<std::string> movedOperations;
  std::string staleAnswer;
  std::vector<std::string> requiredSwitches;
  bool signedIn;
  std::string notice;
};

fake::Options movedOptions(const MoveCase& move) {
  fake::Options options;
  options.chunkPool = 2;
  options.movedOperations = move.movedOperations;
  options.staleAnswer = move.staleAnswer;
  options.requiredSwitches = move.requiredSwitches;
  return options;
}

class MovedService : public ServiceTest {
 protected:
  explicit MovedService(fake::Options options) : ServiceTest(std::move(options)) {
    useCopyingFFmpeg();
    settings.endpoints.staticHost = service.staticHost();
    // Lies in the test's own folder, so a run neither reads nor changes a cache kept elsewhere.
    settings.graphQLCacheFile = workDir / "cache" / "tarnwick" / "graphql.json";
    settings.spaceURL = std::string("https://x.com/i/spaces/") + kSpace;
  }

  void addEndedSpace() {
    fake::SpaceScript space;
    space.id = kSpace;
    space.segments = 3;
    service.addSpace(space);
  }

  std::string record() {
    return captureOutput([&] { outcome = runRecordCommand(settings, console); });
  }

  // Requests to the web client: its page and its main script.
  std::vector<fake::LoggedRequest> webClientRequests() const {
    // Scripts are collected first and pages after them, whatever order they were requested in. The
    // test below relies on this: web[0] is the script and web[1] the page.
    std::vector<fake::LoggedRequest> found = service.requestsTo("/responsive-web/");
    for (const fake::LoggedRequest& page : service.requests()) {
      if (page.target == "/") found.push_back(page);
    }
    return found;
  }

  // Starts as a failure, so a record call that never assigns it cannot pass for a success.
  CommandOutcome outcome = CommandOutcome::kFailed;
};

class QueryMove : public MovedService, public ::testing::WithParamInterface<MoveCase> {
 protected:
  // GetParam works here because GoogleTest sets the parameter before it constructs the fixture.
  QueryMove() : MovedService(movedOptions(GetParam())) {}
};

// Records the same Space twice with the same cache file: the first run has to learn and store, the
// second has to manage with what was stored.
TEST_P(QueryMove, HealsOnceAndTheNextRunUsesTheCache) {
  addEndedSpace();
  if (GetParam().signedIn) {
    // A plain "name=value; name=value" line, as in a Cookie header, has to be accepted as a cookie
    // file too.
    std::ofstream(workDir / "cookies.txt") << "auth_token=good-auth-token; ct0=csrf-value\n";
    settings.cookieFile = "cookies.txt";
  }
  const std::string first = record();
  EXPECT_EQ(outcome, CommandOutcome::kSucceeded) << first;
  const std::string notice = "[*] " + GetParam().notice + "\n";
  EXPECT_THAT(first, HasSubstr(notice));
  // First and last occurrence are at the same place only if the text is there once; the check
  // above rules out that both are npos.
  EXPECT_EQ(first.find(notice), first.rfind(notice)) << "said more than once";
  EXPECT_THAT(first, HasSubstr("[+] Done! Output: "));
  EXPECT_TRUE(std::filesystem::is_regular_file(settings.graphQLCacheFile));

  // The page from the web host, the script from the static host, as a browser asks for them.
  const auto web = webClientRequests();
  ASSERT_EQ(web.size(), 2u);
  EXPECT_EQ(web[0].header("Host"), service.staticHost());
  EXPECT_EQ(web[1].header("Host"), service.host());
  for (const fake::LoggedRequest& request : web) {
    // Holds for the signed-in case as well: the cookies loaded for the service must not go along
    // to its web client.
    for (const char* credential : {"Cookie", "Authorization", "X-Guest-Token", "x-csrf-token"}) {
      EXPECT_FALSE(request.header(credential)) << request.target << " carries " << credential;
    }
    EXPECT_THAT(request.header("User-Agent").value_or(""), HasSubstr("Chrome/"));
  }

  // The next run: what the first learned, without asking the web client again.
  const std::string second = record();
  EXPECT_EQ(outcome, CommandOutcome::kSucceeded) << second;
  EXPECT_THAT(second, Not(HasSubstr("query moved")));
  EXPECT_THAT(second, Not(HasSubstr("query needs")));
  // The log spans both runs, so a count that is still two means the second run fetched neither
  // page nor script.
  EXPECT_EQ(webClientRequests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, QueryMove,
    ::testing::Values(
        MoveCase{"NotFound",
                 {"AudioSpaceById"},
                 "notFound",
                 {},
                 false,
                 "The service's AudioSpaceById query moved; using the one its web client uses "
                 "now (gPHJk2…)"},
        MoveCase{"NotFoundSignedIn",
                 {"AudioSpaceById"},
                 "notFound",
                 {},
                 true,
                 "The service's AudioSpaceById query moved; using the one its web client uses "
                 "now (gPHJk2…)"},
        MoveCase{"QueryUnspecified",
                 {"AudioSpaceById"},
                 "unspecified",
                 {},
                 false,
                 "The service's AudioSpaceById query moved; using the one its web client uses "
                 "now (gPHJk2…)"},
        MoveCase{"SwitchRequired",
                 {},
                 "notFound",
                 {kSwitch},
                 false,
                 "The service's AudioSpaceById query needs the feature switch "
                 "spaces_2026_h1_audio_enabled now; sending it as its web client does"}),
    [](const auto& test) { return test.param.name; });

class OversizedWebClient : public MovedService {
 protected:
  // Static because it is called to build the base class, before there is an object to call it on.
  static fake::Options options() {
    fake::Options options = movedOptions({.movedOperations = {"AudioSpaceById"}});
    // 33 MiB is 34603008 bytes, one MiB above the 33554432 that the error message names as the
    // cap.
    options.webClientScriptBytes = 33 * 1024 * 1024;
    return options;
  }
  OversizedWebClient() : MovedService(options()) {}
};

TEST_F(OversizedWebClient, ScriptOverTheCapFailsTheLookupSayingWhatWasTried) {
  addEndedSpace();
  const std::string out = record();
  EXPECT_EQ(outcome, CommandOutcome::kFailed);
  EXPECT_THAT(out, HasSubstr("[-] Error getting space info: the service answered the "
                             "AudioSpaceById query with HTTP 404: its query id is out of date; "
                             "learning the current one from its web client failed: cannot fetch "
                             "the client script: "));
  EXPECT_THAT(out, HasSubstr("answer larger than 33554432 bytes\n"));
  // Nothing was learned, so there must be no cache file for a later run to pick up.
  EXPECT_FALSE(std::filesystem::exists(settings.graphQLCacheFile));
}

class MovedLiveService : public MovedService {
 protected:
  MovedLiveService() : MovedService(movedOptions({.movedOperations = {"AudioSpaceById"}})) {
    settings.pollIntervalSec = 0.1;
    settings.replayWaitSec = 0;
  }
};

// The live phase looks the Space up by itself and repeatedly. It must learn the query once, with
// one page and one script, and then use the new id for at least two lookups.
TEST_F(MovedLiveService, TheLivePhaseLearnsForItsOwnLookups) {
  fake::SpaceScript space;
  space.id = kSpace;
  space.liveSegments = 4;
  space.segmentInterval = 0.3;
  space.replayDelay = -1;
  service.addSpace(space);
  const std::string out = captureOutput([&] {
    auto recorded = downloadLive(*newSession(), kSpace, (workDir / "live.m4a").string());
    EXPECT_TRUE(recorded) << (recorded ? "" : recorded.error().message());
  });
  EXPECT_TRUE(std::filesystem::is_regular_file(workDir / "live.m4a")) << out;
  EXPECT_EQ(webClientRequests().size(), 2u);
  EXPECT_GE(service.requestsTo("/i/api/graphql/" + fake::movedQueryId("AudioSpaceById")).size(),
            2u);
}

TEST_F(MovedLiveService, WhatMustComeFromOneHostFollowsNoRedirectElsewhere) {
  const std::string elsewhere = "https://" + service.staticHost() + "/";
  // The target is itself a URL inside a query parameter, so it has to be escaped to arrive whole.
  HttpRequest request{.url = "https://" + service.host() + "/redirect?to=" + formEscape(elsewhere),
                      .sameOriginOnly = true};
  auto refused = newClient()->send(request);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), HasSubstr("redirect to another host refused"));
  // The same request without the flag has to succeed, which shows that the refusal came from
  // sameOriginOnly and not from a broken redirect.
  request.sameOriginOnly = false;
  EXPECT_TRUE(newClient()->send(request)) << "the redirect itself works";
}

}  // namespace
}  // namespace tarnwick::integration
