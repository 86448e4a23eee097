/*
 * Runs the catalogue against a scripted HTTP client that plays both the service and its web
 * client, then checks the requests, the notices, the warnings and the cache file. A typical test
 * sets the answers it wants in the fixture's fields, makes a catalogue and calls lookUp(), which
 * sends an AudioSpaceById query through sendGraphQL(). The handlers read those fields at each
 * request, so a test can change the service between two lookups. A second catalogue on the same
 * cache file stands for the next run, and a manual clock lets hours pass at once.
 */
#include "service/graphql_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "service/graphql_exchange.h"
#include "service/web_client.h"
#include "testing/manual_clock.h"
#include "testing/scripted_http_client.h"
#include "testing/temp_workspace.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ScriptedHttpClient;
using ::testing::StartsWith;

// Has to equal the guest id of AudioSpaceById in graphql_catalogue.cc. Tests put it into currentId
// to get a service for which the built-in id still stands.
constexpr char kBuiltInGuestId[] = "ADBlrXqa3wfPRFTBJSvBKa";
// Notices shorten it to its first six characters, "New_Id…".
constexpr char kNewId[] = "New_Id-0123456789";
constexpr char kScriptAddress[] =
    "https://abs.twimg.com/responsive-web/client-web/main.5f3a9c1e.js";
// Fixed, so that the text of the cache file can be compared whole.
constexpr char kStamp[] = "2026-01-31T10:00:00Z";
constexpr char kNotFoundSaid[] =
    "the service answered the AudioSpaceById query with HTTP 404: its query id is out of date";

// Binary mode keeps line ends as they are on disk, so the exact comparisons also hold where text
// mode would translate them.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Configures spaces_new as true and says nothing of spaces_off, which script() names too: one
// switch is learned with its configured value, the other as false.
std::string page(const std::string& scriptAddress = kScriptAddress) {
  return R"(<html><script>window.__INITIAL_STATE__={"featureSwitch":{"defaultConfig":)"
         R"({"spaces_new":{"value":true}}}};</script><script src=")" +
         scriptAddress + R"("></script></html>)";
}

// Both arguments go into the script unescaped, which lets a test plant an id of bad characters or,
// with "", an empty list of switches.
std::string script(const std::string& id = kNewId,
                   const std::string& switches = R"("spaces_new","spaces_off")") {
  return R"((self.w=self.w||[]).push([["main"],{7:e=>{e.exports={queryId:")" + id +
         R"(",operationName:"AudioSpaceById",operationType:"query",metadata:{featureSwitches:[)" +
         switches + R"(],fieldToggles:[]}}}}]);)";
}

// A service whose AudioSpaceById answers `staleAnswer` for every id but the one its web client
// names (`currentId`), and whose web client is scripted by `page` and `script`.
class GraphQLCatalogueTest : public ::testing::Test {
 protected:
  GraphQLCatalogueTest() {
    client.on("/i/api/graphql/", [this](const HttpRequest& request) -> Result<HttpResponse> {
      // The slashes make the whole path segment match, so an id that merely contains currentId is
      // not taken for it.
      const bool current = request.url.find("/" + currentId + "/") != std::string::npos;
      // Looks for the name alone: a switch sent as false is there too, and the service is content
      // with it.
      const bool switchesThere = request.body.find(requiredSwitch) != std::string::npos;
      if (current && switchesThere) return HttpResponse{200, R"({"data":{}})"};
      // The id is right but the switch is missing. The answer names the switch, and that name is
      // what mend() gets in missingSwitches.
      if (current) {
        return HttpResponse{400, R"({"errors":[{"code":336,"message":"The following features )"
                                 R"(cannot be null: )" +
                                     requiredSwitch + R"("}]})"};
      }
      return staleAnswer;
    });
    client.on("https://abs.twimg.com/", [this](const HttpRequest&) { return scriptAnswer; });
    client.on("https://x.com/", [this](const HttpRequest&) { return pageAnswer; });
  }

  // Loads the cache at once, as a run of the program would. The catalogue keeps pointers to the
  // fixture and its clock, so it must not outlive the test.
  std::unique_ptr<GraphQLCatalogue> newCatalogue(
      std::map<std::string, std::string, std::less<>> queryIds = {}) {
    auto catalogue = std::make_unique<GraphQLCatalogue>(
        CatalogueSettings{.cacheFile = cacheFile,
                          .queryIds = std::move(queryIds),
                          .timeStamp = [] { return std::string(kStamp); },
                          .clock = &clock},
        [this](NoticeKind kind, const std::string& text) {
          (kind == NoticeKind::kWarning ? warnings : notices).push_back(text);
        });
    catalogue->loadCache();
    return catalogue;
  }

  Result<HttpResponse> lookUp(GraphQLCatalogue& catalogue,
                              QueryAudience audience = QueryAudience::kGuest) {
    // The request is built from the query passed in, so the retry after mend() carries the new id
    // and switches with no help from the test.
    return sendGraphQL(client, catalogue, GraphQLOperation::kAudioSpaceById, audience,
                       [](const GraphQLQuery& query) -> Result<HttpRequest> {
                         // dump() without arguments puts no spaces between tokens; the tests look
                         // for texts such as "spaces_new":true in this form.
                         return HttpRequest{
                             .method = "POST",
                             .url = "https://x.com/i/api/graphql/" + query.id + "/AudioSpaceById",
                             .body = query.features.dump()};
                       });
  }

  int requestsTo(const std::string& address) const {
    return static_cast<int>(std::ranges::count_if(
        client.sent, [&](const HttpRequest& request) { return request.url == address; }));
  }

  // Has to be declared before cacheFile, whose initializer uses it: members are initialized in the
  // order of their declaration.
  testing::TempWorkspace workspace;
  testing::ManualClock clock;
  // Nothing makes the folder beforehand, so a test that saves also covers the making of the two
  // levels above the file.
  fs::path cacheFile = workspace.dir / "cache" / "tarnwick" / "graphql.json";
  ScriptedHttpClient client;
  std::string currentId = kNewId;
  // In neither of the built-in sets for AudioSpaceById, so even a query with the right id is
  // refused until this switch was learned.
  std::string requiredSwitch = "spaces_new";
  Result<HttpResponse> staleAnswer = HttpResponse{404, ""};
  Result<HttpResponse> pageAnswer = HttpResponse{200, page()};
  Result<HttpResponse> scriptAnswer = HttpResponse{200, script()};
  std::vector<std::string> notices, warnings;
};

struct StaleCase {
  // Becomes the end of the test's name, so it may hold letters and digits only.
  std::string name;
  HttpResponse answer;
  std::string currentId;  // what the service answers, and the web client names
  std::string notice;
  std::string cachedId;     // what is kept: none when the service said the id stands
  std::string description;  // how the next run tells where its query came from
};

class StaleQueryHeals : public GraphQLCatalogueTest,
                        public ::testing::WithParamInterface<StaleCase> {};

// The first lookup goes stale, learns and is sent again, all within one call. The test then checks
// what was sent, what the user was told and what the file holds, and at last that a second
// catalogue needs none of this.
TEST_P(StaleQueryHeals, WithWhatTheWebClientSendsNowSaidOnceAndKept) {
  const StaleCase& c = GetParam();
  staleAnswer = c.answer;
  currentId = c.currentId;
  // The web client names the id that the service accepts, also in the case where that is the
  // built-in one.
  scriptAnswer = HttpResponse{200, script(c.currentId)};
  auto catalogue = newCatalogue();

  auto answer = lookUp(*catalogue);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  EXPECT_THAT(notices, ElementsAre(c.notice));
  EXPECT_THAT(warnings, IsEmpty());
  // The last request sent is the retry, after the page and the script.
  const HttpRequest& retried = client.sent.back();
  EXPECT_THAT(retried.url, HasSubstr("/" + c.currentId + "/AudioSpaceById"));
  // Built-in values stay; what the web client adds comes with its configured value, or false.
  EXPECT_THAT(retried.body, HasSubstr(R"("spaces_new":true)"));
  EXPECT_THAT(retried.body, HasSubstr(R"("spaces_off":false)"));
  EXPECT_THAT(retried.body, HasSubstr(R"("spaces_2022_h2_clipping":true)"));
  // Compares the whole file, so a change of its format shows up here. The keys stand in sorted
  // order, "queries" before "version", because the JSON objects sort them. When the service only
  // asked for a switch, the id is kept as "" although the script names one.
  EXPECT_EQ(readText(cacheFile),
            R"({"queries":{"AudioSpaceById":{"id":")" + c.cachedId +
                R"(","learnedAt":"2026-01-31T10:00:00Z","source":"main.5f3a9c1e.js",)"
                R"("switches":{"spaces_new":true,"spaces_off":false}}},"version":1})"
                "\n");

  // The next run starts from the cache: no page, no script, and no second notice.
  notices.clear();
  const std::size_t sentBefore = client.sent.size();
  auto nextRun = newCatalogue();
  ASSERT_TRUE(lookUp(*nextRun));
  // One more request means that the query from the cache was accepted at the first try.
  EXPECT_EQ(client.sent.size(), sentBefore + 1);
  EXPECT_THAT(notices, IsEmpty());
  EXPECT_EQ(nextRun->describe()[0], c.description);
}

constexpr char kMovedNotice[] =
    "The service's AudioSpaceById query moved; using the one its web client uses now (New_Id…)";
constexpr char kLearnedDescription[] =
    "GraphQL AudioSpaceById: New_Id-0123456789, learned from main.5f3a9c1e.js at "
    "2026-01-31T10:00:00Z, with the 2 feature switches it names";

// In SwitchRequired the 404 is not what the service sends: the built-in guest id is current there,
// so the first answer is the 400 with code 336 that names spaces_new. The notice therefore speaks
// of that switch alone, while the description counts two, spaces_off having come from the script.
INSTANTIATE_TEST_SUITE_P(
    Forms, StaleQueryHeals,
    ::testing::Values(
        StaleCase{"EmptyNotFound", HttpResponse{404, ""}, kNewId, kMovedNotice, kNewId,
                  kLearnedDescription},
        StaleCase{"QueryUnspecified",
                  HttpResponse{400, R"({"errors":[{"message":"Query: Unspecified"}]})"}, kNewId,
                  kMovedNotice, kNewId, kLearnedDescription},
        // The id stands; the service wants a switch the built-in query lacks.
        StaleCase{"SwitchRequired", HttpResponse{404, ""}, kBuiltInGuestId,
                  "The service's AudioSpaceById query needs the feature switch spaces_new now; "
                  "sending it as its web client does",
                  "",
                  "GraphQL AudioSpaceById: ADBlrXqa3wfPRFTBJSvBKa (guest) and "
                  "pLVgDTk_uXNGazW9stT6GS (signed in), built in, with 2 feature switches learned "
                  "from main.5f3a9c1e.js at 2026-01-31T10:00:00Z"}),
    [](const auto& test) { return test.param.name; });

TEST_F(GraphQLCatalogueTest, WebClientIsFetchedAsABrowserWouldWithoutCredentials) {
  auto catalogue = newCatalogue();
  ASSERT_TRUE(lookUp(*catalogue));
  // The stale query, the page, the script and the retry, in this order. It is an assertion because
  // the indexes below would otherwise run past the end.
  ASSERT_EQ(client.sent.size(), 4u);
  const HttpRequest& pageRequest = client.sent[1];
  const HttpRequest& scriptRequest = client.sent[2];
  EXPECT_EQ(pageRequest.url, "https://x.com/");
  EXPECT_EQ(scriptRequest.url, kScriptAddress);
  EXPECT_EQ(pageRequest.maxBodyBytes, 2u * 1024 * 1024);
  // 32 MB are the 33554432 bytes in the error text for a script that is too large, used in the
  // next test.
  EXPECT_EQ(scriptRequest.maxBodyBytes, 32u * 1024 * 1024);
  for (const HttpRequest* request : {&pageRequest, &scriptRequest}) {
    EXPECT_EQ(request->method, "GET");
    EXPECT_TRUE(request->sameOriginOnly) << request->url;
    // With User-Agent as the only header, no cookie and no authorization can have gone along.
    ASSERT_EQ(request->headers.size(), 1u) << request->url;
    EXPECT_EQ(request->header("User-Agent"), kBrowserUserAgent);
  }
}

TEST_F(GraphQLCatalogueTest, NothingNewToSendIsAnErrorThatKeepsTheServiceAnswer) {
  // Each row but the last breaks one step of reading the web client. In the last one the reading
  // works, but the script names the built-in id and no switches, so there is nothing new to send.
  struct Case {
    const char* name;
    Result<HttpResponse> page;
    Result<HttpResponse> script;
    const char* why;
  } cases[] = {
      {"page down", HttpResponse{503, "Over capacity"}, HttpResponse{200, script()},
       "the web page https://x.com/ answered HTTP 503"},
      {"page unreachable", fail("Get \"https://x.com/\": Could not resolve host"),
       HttpResponse{200, script()}, "cannot fetch the web page: Get"},
      {"no script named", HttpResponse{200, "<html></html>"}, HttpResponse{200, script()},
       "the web page https://x.com/ names no main script"},
      {"script on another host",
       HttpResponse{200, page("https://evil.example/responsive-web/client-web/main.5f.js")},
       HttpResponse{200, script()}, "not a script on https://abs.twimg.com/"},
      {"script over http",
       HttpResponse{200, page("http://abs.twimg.com/responsive-web/client-web/main.5f.js")},
       HttpResponse{200, script()}, "not a script on https://abs.twimg.com/"},
      {"script too large", HttpResponse{200, page()},
       fail("Get \"" + std::string(kScriptAddress) + "\": answer larger than 33554432 bytes"),
       "cannot fetch the client script: Get"},
      {"operation missing", HttpResponse{200, page()},
       HttpResponse{200, "(self.w=self.w||[]).push([]);"},
       "the client script https://abs.twimg.com/responsive-web/client-web/main.5f3a9c1e.js "
       "does not name AudioSpaceById"},
      {"operation twice", HttpResponse{200, page()},
       HttpResponse{200, script() + script("Other_Id-0123456789")}, "names AudioSpaceById twice"},
      {"id of bad characters", HttpResponse{200, page()},
       HttpResponse{200, script("../../evil?x=1")}, "which is not one"},
      {"the same query", HttpResponse{200, page()}, HttpResponse{200, script(kBuiltInGuestId, "")},
       "its web client sends the same query (ADBlrX…)"},
  };
  for (const Case& c : cases) {
    notices.clear();
    pageAnswer = c.page;
    scriptAnswer = c.script;
    // Gives each row an empty start and makes the check at the end of the loop tell of this row
    // alone.
    fs::remove_all(cacheFile.parent_path());
    // A new catalogue for each row: the clock stands still, so an old one would refuse to learn
    // again and repeat the reason of the row before.
    auto catalogue = newCatalogue();
    auto answer = lookUp(*catalogue);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_THAT(answer.error().message(), StartsWith(std::string(kNotFoundSaid) + "; ")) << c.name;
    EXPECT_THAT(answer.error().message(), HasSubstr(c.why)) << c.name;
    // Must hold before the next line follows the pointer.
    ASSERT_NE(answer.error().cause(), nullptr) << c.name;
    // The cause is the service's answer alone, without the reason for the failed learning that the
    // message appends.
    EXPECT_EQ(answer.error().cause()->message(), kNotFoundSaid) << c.name;
    EXPECT_THAT(notices, IsEmpty()) << c.name;
    // Neither loading a cache that is not there nor a failed learning makes a file.
    EXPECT_FALSE(fs::exists(cacheFile)) << c.name;
  }
}

TEST_F(GraphQLCatalogueTest, LearnsAtMostOnceAnHourPerOperation) {
  // Moves the manual clock forward; nothing really waits.
  const auto waitFor = [this](std::chrono::minutes length) { clock.pause(length, {}); };
  pageAnswer = HttpResponse{503, ""};
  auto catalogue = newCatalogue();
  auto first = lookUp(*catalogue);
  waitFor(std::chrono::minutes(59));
  auto second = lookUp(*catalogue);
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  // The refusal within the hour repeats the reason kept from the first attempt, so the two
  // messages are the same, and the page was fetched once.
  EXPECT_EQ(second.error().message(), first.error().message());
  EXPECT_EQ(requestsTo("https://x.com/"), 1);

  // A web client that could not be read is tried again an hour later, and heals the query.
  pageAnswer = HttpResponse{200, page()};
  // 59 and 1 minutes make exactly the hour since the first attempt, which is enough. It also shows
  // that the refused call in between did not start the hour anew.
  waitFor(std::chrono::minutes(1));
  ASSERT_TRUE(lookUp(*catalogue));
  EXPECT_EQ(requestsTo("https://x.com/"), 2);

  // A query that goes stale again soon after is not learned again; once the hour is over, a
  // catalogue that lives for months (the watch's) follows the service's next move.
  currentId = "Later_Id-0123456789";
  scriptAnswer = HttpResponse{200, script(currentId)};
  // The lookup before has just learned, and no time has passed since. The hour therefore holds
  // after a success as it does after a failure.
  auto again = lookUp(*catalogue);
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().message(), HasSubstr("it was learned anew less than an hour ago"));
  EXPECT_EQ(requestsTo("https://x.com/"), 2);
  waitFor(std::chrono::hours(24 * 30));
  auto moved = lookUp(*catalogue);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_THAT(client.sent.back().url, HasSubstr("/Later_Id-0123456789/"));
  EXPECT_EQ(requestsTo("https://x.com/"), 3);
}

TEST_F(GraphQLCatalogueTest, SwitchesTheServiceNamesAreSentEvenWhenTheScriptCannotBeRead) {
  // The built-in id stands, the switch is one that the script does not name, and the page is down:
  // the name can only come from the service's own answer.
  currentId = kBuiltInGuestId;
  requiredSwitch = "spaces_needed";
  pageAnswer = HttpResponse{503, ""};
  auto catalogue = newCatalogue();
  auto answer = lookUp(*catalogue);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_THAT(client.sent.back().body, HasSubstr(R"("spaces_needed":false)"));
  EXPECT_THAT(notices,
              ElementsAre("The service's AudioSpaceById query needs the feature switch "
                          "spaces_needed now; sending it as false, since its web client could "
                          "not be read (the web page https://x.com/ answered HTTP 503)"));
  // The empty source marks switches taken from the answer, which describe() puts into words below.
  EXPECT_THAT(readText(cacheFile), HasSubstr(R"("source":"","switches":{"spaces_needed":false})"));
  EXPECT_THAT(catalogue->describe()[0],
              HasSubstr("with 1 feature switch learned from the service's answer"));
}

TEST_F(GraphQLCatalogueTest, AnAnswerStillStaleAfterLearningIsAnErrorAndNothingIsKept) {
  // The script still names kNewId, so learning succeeds and the query is sent again, but the
  // service rejects that id too.
  currentId = "Nobody_Knows_This_Id";
  auto catalogue = newCatalogue();
  auto answer = lookUp(*catalogue);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(),
            std::string(kNotFoundSaid) + ", also with the query its web client uses now");
  // What was learned stays in memory only: a query is saved after it was answered, and this one
  // was not.
  EXPECT_FALSE(fs::exists(cacheFile));
}

TEST_F(GraphQLCatalogueTest, AnIdTheUserSetIsSentAndNeverLearnedOver) {
  // The id is checked for a signed-in user here and sent for a guest in lookUp(): one the user set
  // holds for both audiences.
  auto catalogue = newCatalogue({{"AudioSpaceById", "User_Set_Id-123"}});
  EXPECT_EQ(catalogue->query(GraphQLOperation::kAudioSpaceById, QueryAudience::kSignedIn).id,
            "User_Set_Id-123");
  EXPECT_EQ(catalogue->describe()[0],
            "GraphQL AudioSpaceById: User_Set_Id-123, set by TARNWICK_QUERY_ID_AudioSpaceById");
  auto answer = lookUp(*catalogue);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(),
            std::string(kNotFoundSaid) +
                "; its query id is the one TARNWICK_QUERY_ID_AudioSpaceById sets");
  // The refusal comes before any fetch, since a learned id could not replace the user's.
  EXPECT_EQ(requestsTo("https://x.com/"), 0);
}

// UserByScreenName shows one id because its built-in guest and signed-in ids are equal;
// AudioSpaceById shows both of its own.
TEST_F(GraphQLCatalogueTest, BuiltInQueriesAreSaidAsSuch) {
  auto catalogue = newCatalogue();
  EXPECT_THAT(catalogue->describe(),
              ElementsAre("GraphQL AudioSpaceById: ADBlrXqa3wfPRFTBJSvBKa (guest) and "
                          "pLVgDTk_uXNGazW9stT6GS (signed in), built in",
                          "GraphQL UserByScreenName: xmU6X_CKVnQ5lSrCbAmJsg, built in",
                          "GraphQL queries learned are kept in " + cacheFile.string() +
                              " (delete it to go back to the built-in ones)"));
}

// Each row plants a file that must be refused for its own reason. The catalogue then has to warn
// once, fall back to the built-in query and leave an empty cache that the next run reads in
// silence. The row that is too large writes 65537 spaces, one byte over the limit.
TEST_F(GraphQLCatalogueTest, AnUnusableCacheIsSaidOnceAndWrittenAnew) {
  const fs::path elsewhere = workspace.dir / "elsewhere.json";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* why;
  } cases[] =
      {
          {"not JSON", [&] { std::ofstream(cacheFile) << "{\"queries\":"; }, "is damaged"},
          {"another version", [&] { std::ofstream(cacheFile) << R"({"version":2,"queries":{}})"; },
           "not version 1"},
          {"an id of bad characters",
           [&] {
             std::ofstream(cacheFile)
                 << R"({"version":1,"queries":{"AudioSpaceById":{"id":"../x?y=zzzzzz"}}})";
           },
           "\"id\" is not what it should be"},
          {"a switch that is not one",
           [&] {
             std::ofstream(cacheFile)
                 << R"({"version":1,"queries":{"AudioSpaceById":{"switches":{"A-B":true}}}})";
           },
           "a feature switch that is not one"},
          {"too large",
           [&] { std::ofstream(cacheFile) << std::string(kGraphQLCacheMaxBytes + 1, ' '); },
           "is larger than 65536 bytes"},
          {"a link",
           [&] {
             // The target is a valid, empty cache, so the link alone is the reason for the
             // refusal.
             std::ofstream(elsewhere) << R"({"version":1,"queries":{}})";
             fs::create_symlink(elsewhere, cacheFile);
           },
           "is a symbolic link"},
      };
  for (const Case& c : cases) {
    warnings.clear();
    fs::remove_all(cacheFile.parent_path());
    // The rows write with ofstream, which makes no folders.
    fs::create_directories(cacheFile.parent_path());
    try {
      // create_symlink without an error_code throws where links cannot be made.
      c.plant();
    } catch (const fs::filesystem_error& error) {
      // Some systems (Wine) make no links; the other cases still count there.
      std::cout << c.name << ": not tried, cannot plant it: " << error.what() << "\n";
      continue;
    }
    auto catalogue = newCatalogue();
    // An assertion, because warnings[0] is read next.
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_THAT(warnings[0], StartsWith("Ignoring the saved GraphQL queries (")) << c.name;
    EXPECT_THAT(warnings[0], HasSubstr(c.why)) << c.name;
    EXPECT_THAT(warnings[0], HasSubstr("the file is written anew")) << c.name;
    EXPECT_EQ(catalogue->query(GraphQLOperation::kAudioSpaceById, QueryAudience::kGuest).id,
              kBuiltInGuestId)
        << c.name;
    // The link itself was replaced by a regular file.
    EXPECT_FALSE(fs::is_symlink(cacheFile)) << c.name;
    EXPECT_EQ(readText(cacheFile), "{\"queries\":{},\"version\":1}\n") << c.name;
    warnings.clear();
    // Stands for the next run; the catalogue is dropped at once, as loading the cache is all that
    // matters here.
    newCatalogue();
    EXPECT_THAT(warnings, IsEmpty()) << c.name << ": said again";
  }
  // The target must still hold what was planted. The row writes it before making the link, so the
  // check also holds on systems where that row was skipped.
  EXPECT_EQ(readText(elsewhere), R"({"version":1,"queries":{}})") << "written through the link";
}

}  // namespace
}  // namespace tarnwick
