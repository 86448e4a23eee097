/*
 * Runs the list operation against a scripted HTTP client and checks the requests sent and the text
 * printed, often character by character. A fixture supplies replaceable sign-in and stored-token
 * functions; a test sets its members, registers an answer for the search path, calls run, then
 * looks at the returned text, the recorded requests and the success flag. Members keep their
 * values between runs within one test, so loops clear the recorded lists before each pass.
 */
#include "app/list_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/scripted_http_client.h"
#include "testing/string_console.h"

namespace tarnwick {
namespace {

using testing::ScriptedHttpClient;

constexpr const char* kSearchPath = "/2/spaces/search";
// The symbols are spelled as UTF-8 bytes, apart from the escapes in the tested code: U+23F9 with
// U+FE0F is these six bytes.
const std::string kStop = "\xE2\x8F\xB9\xEF\xB8\x8F";
const std::string kAlarm = "\xE2\x8F\xB0";
const std::string kRadio = "\xF0\x9F\x93\xBB";

// Runs the list command against `client` with the hosts of the real service and a stored token
// (unless told otherwise); returns what it printed.
class ListCommand : public ::testing::Test {
 protected:
  // What `options` does not set keeps its default. The tokens differ by source, `fresh` from
  // signing in and `stored` from the store, so the Authorization header shows which one was used.
  std::string run(Settings options) {
    ListSetup setup{.signIn = [this](const std::string& clientID) -> Result<OAuthToken> {
                      signIns.push_back(clientID);
                      if (!signInError.empty()) return fail(signInError);
                      return OAuthToken{.accessToken = "fresh"};
                    },
                    .storedToken = [this]() -> Result<std::optional<OAuthToken>> {
                      ++storedReads;
                      // The error is looked at first and wins over `hasStoredToken`.
                      if (!storedTokenError.empty()) return fail(storedTokenError);
                      if (!hasStoredToken) return std::nullopt;
                      return OAuthToken{.accessToken = "stored"};
                    }};
    testing::StringConsole console;
    succeeded = listSpaces(options, client, setup, console);
    return console.text();
  }

  // Answers with what a test registers and keeps the requests it gets in `sent`.
  ScriptedHttpClient client;
  std::vector<std::string> signIns;
  // Empty means that the sign-in succeeds.
  std::string signInError;
  bool hasStoredToken = true;
  // Empty means that the store can be read.
  std::string storedTokenError;
  int storedReads = 0;
  // What the last run returned; false until there has been one.
  bool succeeded = false;
};

// Pins the query's encoding: a space becomes `+` while a real plus becomes `%2B`, so the two stay
// apart, `é` becomes its two UTF-8 bytes `%C3%A9`, and `-`, `_`, `.` and `~` stay as they are.
TEST_F(ListCommand, SearchAddressAndHeadersAreExact) {
  struct Case {
    const char* query;
    bool live;
    const char* queryParameter;
  } cases[] = {
      {"", false, "query=&state=all"},
      {"AI & crypto #web3", true, "query=AI+%26+crypto+%23web3&state=live"},
      {"café", false, "query=caf%C3%A9&state=all"},
      {"a-b_c.d~e/f+g", false, "query=a-b_c.d~e%2Ff%2Bg&state=all"},
  };
  for (const Case& c : cases) {
    client.sent.clear();
    client.on(kSearchPath, 200, "{}");
    const std::string out = run({.listQuery = c.query, .listLive = c.live});
    EXPECT_TRUE(out.starts_with(std::string("[*] Searching for Spaces (state: ") +
                                (c.live ? "live" : "all") + ", query: " + c.query + ")\n"))
        << out;
    ASSERT_EQ(client.sent.size(), 1u);
    const HttpRequest& request = client.sent[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, std::string("https://api.x.com/2/spaces/search?") + c.queryParameter +
                               "&max_results=20&space.fields=state,title,participant_count,"
                               "started_at,host_ids,creator_id");
    // The comparison covers order and number, so an extra or moved header fails.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Authorization", "Bearer stored"},
        {"User-Agent",
         "Mozilla/5.0 (iPhone; CPU iPhone OS 14_4_2 like Mac OS X) AppleWebKit/605.1.15"}};
    EXPECT_EQ(request.headers, headers);
    EXPECT_TRUE(request.body.empty());
  }
}

struct OutputCase {
  // Ends the generated test's name, so it must be unique among the cases and made of letters,
  // digits and underscores.
  const char* name;
  long status;
  std::string body;
  std::string printedAfterSearching;  // everything after the searching line
  bool succeeds;
};

class ListOutput : public ListCommand, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ListOutput, PrintsTheBlocksOrTheFailure) {
  const OutputCase& c = GetParam();
  client.on(kSearchPath, c.status, c.body);
  const std::string out = run({});
  // The searching line is the same for each case, as the settings are the defaults; the rest must
  // match to the last byte.
  EXPECT_EQ(out, "[*] Searching for Spaces (state: all, query: )\n" + c.printedAfterSearching);
  EXPECT_EQ(succeeded, c.succeeds);
}

// Answers come in two forms, a plain list and one nested under `audioSpaces`, and the icons follow
// different spellings: `ended` gets the stop symbol in the list but the radio in the nested form,
// where `Ended` gets the stop. The state itself is printed as received. A missing participant
// count prints as 0 and a missing key as `unknown`. The 403 body is not JSON, which shows that the
// status decides before the body is decoded, and one field of the wrong type fails the whole
// answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, ListOutput,
    ::testing::Values(
        OutputCase{"ListForm", 200,
                   R"({"data":[{"id":"1Live","state":"live","title":"On air",)"
                   R"("participant_count":12},)"
                   R"({"id":"1Soon","state":"scheduled","title":"","participant_count":0},)"
                   R"({"id":"1Over","state":"ended","title":"Done","participant_count":3},)"
                   R"({"state":"Ended","title":"No id"}],"meta":{"result_count":4}})",
                   "Search API Status: 200\n\n[+] Found 4 Space(s):\n\n" + kRadio +
                       " On air\n   State: live | Participants: 12\n"
                       "   URL: https://x.com/i/spaces/1Live\n\n" +
                       kAlarm +
                       " (no title)\n   State: scheduled | Participants: 0\n"
                       "   URL: https://x.com/i/spaces/1Soon\n\n" +
                       kStop +
                       " Done\n   State: ended | Participants: 3\n"
                       "   URL: https://x.com/i/spaces/1Over\n\n" +
                       kStop +
                       " No id\n   State: Ended | Participants: 0\n"
                       "   URL: https://x.com/i/spaces/unknown\n\n",
                   true},
        OutputCase{"AudioSpacesForm", 200,
                   R"({"data":{"audioSpaces":[)"
                   R"({"metadata":{"state":"Ended","media_key":"28_1","title":"T1"}},)"
                   R"({"metadata":{"state":"Scheduled","title":"T2","participant_count":5}},)"
                   R"({"metadata":{"state":"ended","media_key":"28_3","title":"T3"}}]}})",
                   "Search API Status: 200\n\n[+] Found 3 Space(s):\n\n" + kStop +
                       " T1\n   State: Ended | Participants: 0\n"
                       "   URL: https://x.com/i/spaces/28_1\n\n" +
                       kAlarm +
                       " T2\n   State: Scheduled | Participants: 5\n"
                       "   URL: https://x.com/i/spaces/unknown\n\n" +
                       kRadio +
                       " T3\n   State: ended | Participants: 0\n"
                       "   URL: https://x.com/i/spaces/28_3\n\n",
                   true},
        OutputCase{"OneSpace", 200, R"({"data":[{"id":"1","state":"live","title":"Solo"}]})",
                   "Search API Status: 200\n\n[+] Found 1 Space(s):\n\n" + kRadio +
                       " Solo\n   State: live | Participants: 0\n"
                       "   URL: https://x.com/i/spaces/1\n\n",
                   true},
        OutputCase{"NoDataAtAll", 200, R"({"meta":{"result_count":0}})",
                   "Search API Status: 200\n[*] No spaces found\n", true},
        OutputCase{"DataWithoutAudioSpaces", 200, R"({"data":{}})",
                   "Search API Status: 200\n[*] No spaces found\n", true},
        OutputCase{"Unauthorized", 401, "{}",
                   "Search API Status: 401\n[-] Error searching spaces: authentication failed, "
                   "please re-authenticate with --oauth\n",
                   false},
        OutputCase{"Forbidden", 403, "not even read",
                   "Search API Status: 403\n[-] Error searching spaces: authentication failed, "
                   "please re-authenticate with --oauth\n",
                   false},
        OutputCase{"ServerError", 500, "{}",
                   "Search API Status: 500\n[-] Error searching spaces: search API returned "
                   "status 500\n",
                   false},
        OutputCase{"WrongFieldType", 200, R"({"data":[{"id":1}]})",
                   "Search API Status: 200\n[-] Error searching spaces: json: cannot decode "
                   "number into field \"id\" of type string\n",
                   false}),
    [](const auto& test) { return std::string(test.param.name); });

// A hostile answer cannot flood the terminal: at most 1,000 Spaces are printed, with a line for
// the rest, and a field's text is cut at about 1 KB on a character boundary, ending in "…".
TEST_F(ListCommand, PrintsAtMostAThousandSpacesAndCutsLongTexts) {
  std::string euros;
  for (int i = 0; i < 600; ++i) euros += "\xE2\x82\xAC";  // 1,800 bytes of three-byte "€"
  nlohmann::json spaces = nlohmann::json::array();
  // First in the list, so its cut texts come right after the heading. The loop below adds 1,001
  // more, with ids 1 to 1001, for 1,002 in total.
  spaces.push_back({{"id", "1First"}, {"state", euros}, {"title", euros}});
  for (int i = 1; i < 1002; ++i) {
    spaces.push_back({{"id", std::to_string(i)}, {"state", "live"}, {"title", "t"}});
  }
  client.on(kSearchPath, 200, nlohmann::json{{"data", spaces}}.dump());
  const std::string out = run({});
  EXPECT_TRUE(succeeded);

  const std::string cutEuros = euros.substr(0, 1023) + "\xE2\x80\xA6";  // 341 whole "€", then "…"
  EXPECT_NE(out.find("[+] Found 1002 Space(s):\n\n" + kRadio + " " + cutEuros +
                     "\n   State: " + cutEuros + " | Participants: 0\n"),
            std::string::npos)
      << out.substr(0, 4000);
  std::size_t blocks = 0;
  for (std::size_t at = out.find("   URL: "); at != std::string::npos;
       at = out.find("   URL: ", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 1000u);
  // The first Space has no numeric id, so the thousandth block is the one with id 999, and 1000
  // and 1001 are the 2 left out.
  EXPECT_NE(out.find("/i/spaces/999\n\n[*] 2 more not shown: only the first 1000 are listed\n"),
            std::string::npos);
  EXPECT_EQ(out.find("/i/spaces/1000\n"), std::string::npos);
}

TEST_F(ListCommand, NonJsonAnswerPrintsTheDecodersError) {
  // Status 200 with a body that is not JSON: the failure comes from decoding, after the status
  // line was printed.
  client.on(kSearchPath, 200, "<html>busy</html>");
  const std::string out = run({});
  EXPECT_NE(out.find("Search API Status: 200\n[-] Error searching spaces: "), std::string::npos)
      << out;
  EXPECT_FALSE(succeeded);
}

TEST_F(ListCommand, TransportErrorIsPrintedUnchanged) {
  // The handler returns an error in place of a response, so there is no status, and the status
  // line is missing from the expected text.
  client.on(kSearchPath, [](const HttpRequest&) -> Result<HttpResponse> {
    return fail("Get \"https://api.x.com/2/spaces/search\": connection refused");
  });
  EXPECT_EQ(run({}),
            "[*] Searching for Spaces (state: all, query: )\n[-] Error searching spaces: Get "
            "\"https://api.x.com/2/spaces/search\": connection refused\n");
}

// Signing in takes the flag and the ID together; the other three combinations use the stored token
// and still search.
TEST_F(ListCommand, SignsInOnlyWithOAuthAndAClientID) {
  struct Case {
    bool useOAuth;
    const char* clientID;
    bool signsIn;
  } cases[] = {{true, "cid", true}, {true, "", false}, {false, "cid", false}, {false, "", false}};
  for (const Case& c : cases) {
    signIns.clear();
    client.sent.clear();
    client.on(kSearchPath, 200, "{}");
    run({.useOAuth = c.useOAuth, .clientID = c.clientID});
    EXPECT_EQ(signIns.size(), c.signsIn ? 1u : 0u) << c.useOAuth << c.clientID;
    ASSERT_EQ(client.sent.size(), 1u);
    // The header proves that the obtained token reaches the search, which the count of sign-ins
    // alone would not.
    EXPECT_EQ(client.sent[0].header("Authorization"), c.signsIn ? "Bearer fresh" : "Bearer stored");
  }
}

// Three failures in a row on one fixture, each of which must stop before a request is sent. The
// settings pile up: the stored-token error outranks the missing token, and the last run signs in,
// so neither of the earlier two is reached.
TEST_F(ListCommand, NoTokenMeansNoSearch) {
  hasStoredToken = false;
  EXPECT_EQ(run({}),
            "[*] Searching for Spaces (state: all, query: )\n"
            "[-] No OAuth token found. Use --oauth --client-id to authenticate.\n"
            "    Or use cookies (-c) to download specific Spaces.\n");
  EXPECT_TRUE(client.sent.empty());
  EXPECT_FALSE(succeeded);

  // A file that is there but cannot be used says why, instead of claiming there is none.
  storedTokenError = "oauth_token.json: is a symbolic link, which is not followed";
  EXPECT_EQ(run({}),
            "[*] Searching for Spaces (state: all, query: )\n"
            "[-] Cannot use the stored OAuth token: oauth_token.json: is a symbolic link, which is "
            "not followed\n"
            "    Use --oauth --client-id to authenticate again.\n");
  EXPECT_TRUE(client.sent.empty());
  EXPECT_FALSE(succeeded);

  // With `--oauth` and an ID a failed sign-in ends the run; it does not fall back to the stored
  // token.
  signInError = "failed to open browser: xdg-open failed";
  EXPECT_EQ(run({.useOAuth = true, .clientID = "cid"}),
            "[*] Searching for Spaces (state: all, query: )\n"
            "[-] OAuth failed: failed to open browser: xdg-open failed\n");
  EXPECT_TRUE(client.sent.empty());
  EXPECT_FALSE(succeeded);
}

}  // namespace
}  // namespace tarnwick
