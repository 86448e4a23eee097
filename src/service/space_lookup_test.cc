/*
 * Runs the Space lookup against scripted HTTP answers and checks its results, its printed lines
 * and the requests it sent. The address tests call getSpaceID directly; the others go through the
 * fixture's lookUp, which builds fresh credentials and a fresh query catalogue and prints to the
 * fixture's console. A test first scripts its client, then looks up, then reads `client.sent`,
 * where requests stand in the order they went out: as a guest the token request comes first, with
 * cookies the lookup does.
 */
#include "service/space_lookup.h"

#include <gtest/gtest.h>

#include "service/service_requests.h"
#include "testing/scripted_http_client.h"
#include "testing/string_console.h"

namespace tarnwick {
namespace {

using testing::ScriptedHttpClient;

// "1%41BC" stands for "1ABC" because the path is decoded before it is split: %41 is "A". The
// broadcasts address has no "spaces" element, so its last element is taken.
TEST(GetSpaceID, TakesTheElementAfterSpacesOrTheLastOne) {
  struct Case {
    const char* address;
    const char* id;
  } cases[] = {
      {"https://x.com/i/spaces/1ABC?s=20", "1ABC"},
      {"https://x.com/i/spaces/1ABC#frag", "1ABC"},
      {"https://x.com/i/spaces/1ABC/", "1ABC"},
      {"https://twitter.com/i/spaces/1ABC/peek", "1ABC"},
      {"https://x.com/i/spaces/1ABC/peek/?s=20", "1ABC"},
      {"1ABC", "1ABC"},
      {"1ABC/", "1ABC"},
      {"https://x.com/i/broadcasts/1ABC", "1ABC"},
      {"https://x.com/i/spaces/1%41BC", "1ABC"},
  };
  for (const auto& c : cases) {
    auto id = getSpaceID(c.address);
    ASSERT_TRUE(id) << c.address;
    EXPECT_EQ(*id, c.id) << c.address;
  }
}

// There are two ways to fail here. The last two addresses, with a broken escape and a line break,
// have a non-empty element after "spaces" and so must already fail in urlPath; the others get a
// path but leave the ID empty.
TEST(GetSpaceID, RefusesAddressesWithoutAnID) {
  for (const char* address : {"https://x.com/i/spaces/", "https://x.com/i/spaces",
                              "https://x.com/i/spaces//peek", "https://x.com", "https://x.com/",
                              "/", "https://x.com/i/spaces/1%ZZ", "https://x.com/i/spaces/1\n"}) {
    EXPECT_FALSE(getSpaceID(address)) << address;
  }
}

// The base class needs its leading "::", since inside this namespace plain `testing` is the
// project's own namespace.
class SpaceLookupTest : public ::testing::Test {
 protected:
  // The lookup with `cookies` (none: as a guest) against the real service's hosts; what it
  // prints goes to `console`.
  Result<SpaceInfo> lookUp(HttpClient& client, CookieTable cookies = {}) {
    // Credentials and catalogue are made per call, so neither a guest token nor a learned query
    // carries over from one table row to the next.
    Credentials credentials = Credentials::fromCookies(std::move(cookies), console);
    // Notices share the console with the status lines, so a test can check where between them a
    // notice appears.
    GraphQLCatalogue catalogue(CatalogueSettings{}, [this](NoticeKind, const std::string& text) {
      console.printf("[*] {}\n", text);
    });
    return getSpaceInfo(client, "1ABC", ServiceEndpoints{}, credentials, systemClock(), catalogue,
                        console, errorNotes);
  }

  // `metadata` is the inside of a JSON object, without its braces. An empty string therefore gives
  // "metadata":{}, which the lookup treats as no Space at all.
  static std::string lookupAnswer(const std::string& metadata) {
    return R"({"data":{"audioSpace":{"metadata":{)" + metadata + "}}}}";
  }

  // A client that answers the guest token, the lookup and the stream status.
  static void script(ScriptedHttpClient& client, const std::string& lookupBody,
                     const std::string& statusBody) {
    // The fragments are parts of the request addresses. A lookup that ends early leaves the stream
    // status answer unused, and one with cookies leaves the guest token unused.
    client.on("/1.1/guest/activate.json", 200, R"({"guest_token":"gt1"})");
    client.on("/AudioSpaceById", 200, lookupBody);
    client.on("/live_video_stream/status/", 200, statusBody);
  }

  tarnwick::testing::StringConsole console;
  // Holds on to `console`, so it is declared after it: members are initialised in the order of
  // their declaration.
  GraphQLErrorNotes errorNotes{console, /*verbose=*/false};
};

TEST_F(SpaceLookupTest, ChoosesPlaylistAndMode) {
  // Holds both addresses, so the rows that use it also show that "location" is preferred; the
  // "fallback address" row leaves that one out.
  const std::string status =
      R"({"source":{"location":"https://m/loc.m3u8","noRedirectPlaybackUrl":"https://m/nr.m3u8"}})";
  struct Case {
    const char* name;
    std::string metadata;
    std::string statusBody;
    std::string url;  // expected playlist, or "" for an error
    // "live" or "replay" when `url` is set, else the exact error message.
    std::string modeOrError;
    // Whether the lookup got as far as the stream status request.
    bool asksStatus;
  } cases[] = {
      {"ended with replay",
       R"("state":"Ended","is_space_available_for_replay":true,"media_key":"k")", status,
       "https://m/loc.m3u8", "replay", true},
      {"ended without replay", R"("state":"Ended","media_key":"k","streamUrl":"https://s")", status,
       "", "space ended and replay is disabled", false},
      {"ended with stream address",
       R"("state":"Ended","is_space_available_for_replay":true,"media_key":"k","streamUrl":"https://s")",
       status, "https://s", "live", false},
      {"running without media key", R"("state":"Running","streamUrl":"https://s")", status,
       "https://s", "live", false},
      {"ended without media key",
       R"("state":"Ended","is_space_available_for_replay":true,"streamUrl":"https://s")", status,
       "", "no media_key found", false},
      {"no space at all", "", status, "", "no media_key found", false},
      {"other state", R"("state":"TimedOut","media_key":"k")", status, "https://m/loc.m3u8", "live",
       true},
      {"fallback address", R"("state":"Running","media_key":"k")",
       R"({"source":{"noRedirectPlaybackUrl":"https://m/nr.m3u8"}})", "https://m/nr.m3u8", "live",
       true},
      {"no address", R"("state":"Running","media_key":"k")", R"({"source":{}})", "",
       "no stream URL found", true},
  };
  for (const auto& c : cases) {
    ScriptedHttpClient client;
    script(client, lookupAnswer(c.metadata), c.statusBody);
    auto info = lookUp(client);
    if (c.url.empty()) {
      ASSERT_FALSE(info) << c.name;
      EXPECT_EQ(info.error().message(), c.modeOrError) << c.name;
    } else {
      ASSERT_TRUE(info) << c.name << ": " << info.error().message();
      EXPECT_EQ(info->playlistURL, c.url) << c.name;
      EXPECT_EQ(info->mode == LookupMode::kLive ? "live" : "replay", c.modeOrError) << c.name;
    }
    // That request is the last one a lookup sends, so looking at the final entry is enough. The
    // list is not empty even for a failed lookup, as the guest token was asked for before it.
    const bool askedStatus =
        client.sent.back().url.find("/live_video_stream/") != std::string::npos;
    EXPECT_EQ(askedStatus, c.asksStatus) << c.name;
  }
}

// An answer that describes the Space is used whatever its errors say about other fields; only
// one without the Space fails, with its first message.
TEST_F(SpaceLookupTest, ErrorsBesideTheSpaceAreShownWithoutItTheyFail) {
  // Only the "data" member, without the outer braces: each row adds those together with its own
  // "errors".
  const std::string space =
      R"("data":{"audioSpace":{"metadata":{"state":"Running","media_key":"k"}}})";
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // "" when the lookup succeeds
    std::string shown;  // the lines the errors get
  } cases[] = {
      {"beside the Space", "{" + space + R"(,"errors":[{"message":"first"},{"message":"second"}]})",
       "",
       "[!] The service's AudioSpaceById answer also says: first\n"
       "[!] The service's AudioSpaceById answer also says: second\n"},
      {"the routine one beside the Space",
       "{" + space + R"(,"errors":[{"message":"Dependency: Unspecified","path":["user"]}]})", "",
       ""},
      {"escaped", "{" + space + R"(,"errors":[{"message":"bad\u001b[2Jthing"}]})", "",
       "[!] The service's AudioSpaceById answer also says: bad\\x1B[2Jthing\n"},
      {"without the Space",
       R"({"data":{"audioSpace":{}},"errors":[{"message":"first"},{"message":"second"}]})",
       "GraphQL error: first", ""},
      {"the routine one without the Space",
       R"({"data":{},"errors":[{"message":"Dependency: Unspecified"}]})",
       "GraphQL error: Dependency: Unspecified", ""},
  };
  for (const auto& c : cases) {
    ScriptedHttpClient client;
    script(client, c.body, R"({"source":{"location":"https://m/p.m3u8"}})");
    auto info = lookUp(client);
    // The console belongs to the fixture and is shared by the rows, so its text is taken out
    // before the next row writes.
    const std::string out = console.take();
    if (c.error.empty()) {
      ASSERT_TRUE(info) << c.name << ": " << info.error().message();
      EXPECT_EQ(info->playlistURL, "https://m/p.m3u8") << c.name;
    } else {
      ASSERT_FALSE(info) << c.name;
      EXPECT_EQ(info.error().message(), c.error) << c.name;
    }
    // The comparison starts at the first "[!]" and covers as many characters as `shown` has, so
    // the status lines before and after that stretch play no part.
    const std::size_t errorLines = out.find("[!]");
    EXPECT_EQ(errorLines == std::string::npos ? "" : out.substr(errorLines, c.shown.size()),
              c.shown)
        << c.name << ": " << out;
  }
}

TEST_F(SpaceLookupTest, GuestLookupPrintsAndSendsTheExpectedRequests) {
  ScriptedHttpClient client;
  // The media key holds a slash and a space so that its escaping shows in the status address
  // below.
  script(client,
         lookupAnswer(
             R"("state":"Ended","is_space_available_for_replay":true,"media_key":"28_1/a b")"),
         R"({"source":{"location":"https://m/p.m3u8"}})");
  ASSERT_TRUE(lookUp(client));
  // The whole text is compared, so an extra line or another order would fail as well.
  EXPECT_EQ(console.text(),
            "[*] Using guest token authentication\nGraphQL Status: 200\nSpace state: Ended\n"
            "is_space_available_for_replay: true\nStream API Status: 200\n");

  // In order: the guest token, the GraphQL lookup, the stream status.
  ASSERT_EQ(client.sent.size(), 3u);
  const HttpRequest& lookup = client.sent[1];
  EXPECT_EQ(lookup.method, "POST");
  // The query ID in the path is the one for guests; the cookie test below expects a different one
  // for signed-in users.
  EXPECT_EQ(lookup.url, "https://x.com/i/api/graphql/ADBlrXqa3wfPRFTBJSvBKa/AudioSpaceById");
  // Compared as text, so the order of the keys counts too: within each object they stand
  // alphabetically, "features" before "variables".
  EXPECT_EQ(
      lookup.body,
      R"({"features":{"dont_mention_me_view_api_enabled":true,"interactive_text_enabled":true,)"
      R"("responsive_web_edit_tweet_api_enabled":true,"responsive_web_enhance_cards_enabled":true,)"
      R"("responsive_web_uc_gql_enabled":true,"spaces_2022_h2_clipping":true,)"
      R"("spaces_2022_h2_spaces_communities":false,"standardized_nudges_misinfo":true,)"
      R"("tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled":false,)"
      R"("vibe_api_enabled":true},"variables":{"id":"1ABC","isMetatagsQuery":true,)"
      R"("withDownvotePerspective":false,"withListeners":true,"withReactionsMetadata":false,)"
      R"("withReactionsPerspective":false,"withReplays":true,)"
      R"("withSuperFollowsTweetFields":true,"withSuperFollowsUserFields":true}})");
  // "28_1/a b" becomes "28_1%2Fa%20b": unescaped, the slash would split the key into two path
  // elements.
  EXPECT_EQ(client.sent[2].url, "https://api.x.com/1.1/live_video_stream/status/28_1%2Fa%20b");
  for (const HttpRequest& r : client.sent) {
    EXPECT_EQ(r.header("User-Agent"),
              "Mozilla/5.0 (iPhone; CPU iPhone OS 14_4_2 like Mac OS X) AppleWebKit/605.1.15");
    // A guest's requests must carry nothing of a cookie sign-in, the token request included.
    EXPECT_EQ(r.header("Cookie"), "");
    EXPECT_EQ(r.header("x-csrf-token"), "");
  }
  EXPECT_EQ(client.sent[1].header("X-Guest-Token"), "gt1");
  EXPECT_EQ(client.sent[2].header("X-Guest-Token"), "gt1");
  EXPECT_EQ(client.sent[1].header("Content-Type"), "application/json");
}

TEST_F(SpaceLookupTest, AMovedQueryIsLearnedAndAskedAgainEachAnswerPrinted) {
  ScriptedHttpClient client;
  client.on("/1.1/guest/activate.json", 200, R"({"guest_token":"gt1"})");
  // The address of the repeated lookup contains this fragment and also the shorter
  // "/AudioSpaceById" below, so the order of these two matters: the repeat has to get this answer,
  // not the 404.
  client.on(
      "/New_Id-0123456789/AudioSpaceById", 200,
      lookupAnswer(R"("state":"Ended","is_space_available_for_replay":true,"media_key":"k")"));
  client.on("/AudioSpaceById", 404, "");
  client.on("/live_video_stream/status/", 200, R"({"source":{"location":"https://m/p.m3u8"}})");
  client.on("https://abs.twimg.com/", 200,
            R"({1:e=>{e.exports={queryId:"New_Id-0123456789",operationName:"AudioSpaceById"}}})");
  client.on("https://x.com/", 200,
            R"(<script src="https://abs.twimg.com/responsive-web/client-web/main.9a.js">)");
  auto info = lookUp(client);
  // The status line appears twice, once for the 404 and once for the repeat, with the notice
  // between them. The notice shortens the new ID to its first six characters.
  EXPECT_EQ(console.take(),
            "[*] Using guest token authentication\nGraphQL Status: 404\n"
            "[*] The service's AudioSpaceById query moved; using the one its web client uses now "
            "(New_Id…)\nGraphQL Status: 200\nSpace state: Ended\n"
            "is_space_available_for_replay: true\nStream API Status: 200\n");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->playlistURL, "https://m/p.m3u8");
  // The retry is signed like the first lookup.
  EXPECT_EQ(client.sent[4].header("X-Guest-Token"), "gt1");
}

TEST_F(SpaceLookupTest, AnEmptyNotFoundIsSaidAsAStaleQueryNotAParseError) {
  ScriptedHttpClient client;
  client.on("/1.1/guest/activate.json", 200, R"({"guest_token":"gt1"})");
  client.on("/AudioSpaceById", 404, "");
  // The web page fails here, so no current query can be learned, and the error has to give both
  // causes: the 404 and the failed learning.
  client.on("https://x.com/", 503, "");
  auto info = lookUp(client);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(),
            "the service answered the AudioSpaceById query with HTTP 404: its query id is out of "
            "date; learning the current one from its web client failed: the web page "
            "https://x.com/ answered HTTP 503");
}

TEST_F(SpaceLookupTest, CookieLookupSendsCookiesInsteadOfGuestToken) {
  struct Case {
    CookieTable cookies;
    // The expected x-csrf-token is the value of the "ct0" cookie; without that cookie the header
    // stays empty and the lookup still goes out.
    std::string csrf;
  } cases[] = {{{{"auth_token", "a"}, {"ct0", "c"}}, "c"}, {{{"auth_token", "a"}}, ""}};
  for (const auto& c : cases) {
    ScriptedHttpClient client;
    script(client,
           lookupAnswer(R"("state":"Ended","is_space_available_for_replay":true,"media_key":"k")"),
           R"({"source":{"location":"https://m/p.m3u8"}})");
    ASSERT_TRUE(lookUp(client, c.cookies));
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(console.take().rfind("[*] Using cookie authentication\n", 0), 0u);
    ASSERT_EQ(client.sent.size(), 2u) << "no guest token request with cookies";
    // With no token request before it, the lookup is the first entry here. It must use the
    // signed-in query ID and that query's own feature list.
    EXPECT_NE(client.sent[0].url.find("/pLVgDTk_uXNGazW9stT6GS/"), std::string::npos);
    EXPECT_NE(client.sent[0].body.find("\"view_counts_everywhere_api_enabled\":true"),
              std::string::npos);
    for (const HttpRequest& r : client.sent) {
      EXPECT_EQ(r.header("X-Guest-Token"), "");
      EXPECT_NE(r.header("Cookie").find("auth_token=a"), std::string::npos);
      EXPECT_EQ(r.header("x-csrf-token"), c.csrf);
    }
  }
}

}  // namespace
}  // namespace tarnwick
