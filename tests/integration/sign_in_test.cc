// The browser sign-in and the list command against the fake service: the authorize page sends
// the "browser" back to the loopback callback, the token endpoint checks the PKCE verifier, and
// the search takes the token that was stored.
#include "service/sign_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/list_command.h"
#include "app/settings.h"
#include "fixture.h"
#include "service/callback_server.h"
#include "service/url.h"

namespace tarnwick::integration {
namespace {

// Runs the list command and its OAuth sign-in from end to end against the fake service, with one
// row for each way the token endpoint may answer. The parameterised test calls listSpaces, whose
// sign-in hook runs startOAuthFlow, and that calls back into browse with the authorize address.
// browse plays the user's part and leaves what it saw in the fixture's fields, which the test body
// checks once the command has returned. The remaining tests cover a browser that never answers and
// another form of search answer, and neither goes through browse.
struct SignInCase {
  const char* name;
  fake::Options options;
  std::size_t tokenRequests;
  const char* error;  // nullptr: the sign-in succeeds
};

// The parameter is a plain function pointer, so the lambdas passed here must not capture anything.
fake::Options optionsWith(void (*change)(fake::Options&)) {
  fake::Options options;
  change(options);
  return options;
}

class SignIn : public ServiceTest, public ::testing::WithParamInterface<SignInCase> {
 protected:
  // The parameter is already set when gtest constructs the fixture, so the base class can be given
  // the row's options.
  SignIn() : ServiceTest(GetParam().options) {
    // An empty string stands for both an unset and an empty variable; the destructor unsets it in
    // either case.
    previousDataHome_ = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", (workDir / "data").c_str(), 1);
    service.addSpace({.id = "1LiveTalk",
                      .state = "Running",
                      .mediaKey = "28_1",
                      .title = "Live talk",
                      .participantCount = 9});
    service.addSpace({.id = "1OldTalk", .mediaKey = "28_2", .title = "Old talk"});
  }
  ~SignIn() override {
    if (previousDataHome_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", previousDataHome_.c_str(), 1);
    }
  }

  // A browser that wanders a little before it follows the authorize page: a request for its
  // icon, then callbacks without a code or with another state. None may end the sign-in.
  Status browse(const std::string& address) {
    // Must come first: callbackPort reads the port from the last visited address.
    visited.push_back(address);
    auto http = newClient();
    // With the real state, the first stray callback lacks only the code, while the second has a
    // code and a wrong state, so each is refused for one reason.
    const std::string state = formValue(parseForm(address.substr(address.find('?') + 1)), "state");
    const std::string base = "http://localhost:" + std::to_string(callbackPort());
    for (const std::string& stray : {base + "/favicon.ico", base + "/callback?state=" + state,
                                     base + "/callback?code=forged&state=not-" + state}) {
      auto answer = http->send({.url = stray});
      if (!answer) return fail(answer.error());
      strayAnswers.push_back(answer->body);
    }
    // Like a real browser, it follows the https authorize page to the plain-http loopback
    // callback, which the program's own client rightly refuses to do.
    callbackAnswer =
        commandOutput("curl -sSL --cacert '" + service.caFile() + "' '" + address + "'");
    return {};
  }

  unsigned short callbackPort() const {
    const std::string& address = visited.back();
    const std::string redirect =
        formValue(parseForm(address.substr(address.find('?') + 1)), "redirect_uri");
    return static_cast<unsigned short>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
  }

  // Serves as the sign-in hook of listSpaces; only the browser is replaced, the rest of the flow
  // is the real one.
  Result<OAuthToken> signIn(const std::string& clientID) {
    SignInSetup setup{.openBrowser = [this](const std::string& a) { return browse(a); },
                      .callbackPort = 0};
    return startOAuthFlow(clientID, *http_, settings.endpoints, console, setup);
  }

  std::vector<std::string> visited, strayAnswers;
  std::string callbackAnswer;
  std::unique_ptr<HttpClient> http_ = newClient();

 private:
  std::string previousDataHome_;
};

TEST_P(SignIn, GetsAndStoresATokenThatTheSearchUses) {
  const SignInCase& c = GetParam();
  Settings options = settings;
  options.useOAuth = true;
  options.clientID = "integration-client";
  const std::string out = captureOutput([&] {
    listSpaces(options, *http_, {.signIn = [this](const std::string& id) { return signIn(id); }},
               console);
  });

  ASSERT_EQ(visited.size(), 1u) << out;
  const std::vector<fake::LoggedRequest> authorize = service.requestsTo("/i/oauth2/authorize");
  ASSERT_EQ(authorize.size(), 1u);
  // The logged target lacks scheme and host, so they are put back before the comparison.
  EXPECT_EQ("https://" + service.host() + authorize[0].target, visited[0]);
  EXPECT_NE(
      out.find("[*] Opening browser for authorization...\n[*] Auth URL: " + visited[0] + "\n"),
      std::string::npos)
      << out;
  EXPECT_EQ(strayAnswers, (std::vector<std::string>{"404 page not found\n", kCallbackFailureText,
                                                    kCallbackFailureText}));
  EXPECT_EQ(callbackAnswer, kCallbackSuccessText);
  // A second token request appears when the first attempt fails; an accepted first answer leaves
  // the count at 1.
  EXPECT_EQ(service.requestsTo("/2/oauth2/token").size(), c.tokenRequests);

  for (const fake::LoggedRequest& request : service.requests()) {
    EXPECT_TRUE(request.header("Host")->starts_with("localhost:"))
        << request.target << " reached " << *request.header("Host");
    // A token with a line break, if copied into a header as it is, would end that header and start
    // an X-Injected one.
    EXPECT_FALSE(request.header("X-Injected")) << request.target;
  }
  if (c.error != nullptr) {
    EXPECT_NE(out.find("[-] OAuth failed: failed to exchange code for token: "), std::string::npos)
        << out;
    // The added line break makes the expected text the end of its output line, so nothing may
    // follow the reason.
    EXPECT_NE(out.find(c.error + std::string("\n")), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(workDir / "oauth_token.json"));
    return;
  }
  EXPECT_NE(out.find("[+] Found 2 Space(s):"), std::string::npos) << out;
  // Two layers are checked: the Result says that the read worked, the optional inside it that a
  // token was there.
  auto stored = getStoredToken(workDir / "oauth_token.json");
  ASSERT_TRUE(stored) << stored.error().message();
  ASSERT_TRUE(*stored);
  EXPECT_EQ((*stored)->tokenType, "bearer");
  EXPECT_EQ((*stored)->expiresIn, 7200);
  EXPECT_TRUE((*stored)->refreshToken.starts_with("fake-refresh-")) << (*stored)->refreshToken;

  // The stored token serves the next search without a sign-in.
  options.useOAuth = false;
  // No sign-in hook is passed this time, so the token has to come from what the first search
  // stored.
  const std::string again = captureOutput([&] { listSpaces(options, *http_, {}, console); });
  EXPECT_NE(again.find("[+] Found 2 Space(s):"), std::string::npos) << again;
  EXPECT_EQ(visited.size(), 1u);
}

// The number in each row is the expected count of token requests. With HeaderAuthenticationRefused
// the first is turned down and the second succeeds, giving 2; an error or a redirect fails both
// attempts, also giving 2. The names become part of the test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    TokenEndpoints, SignIn,
    ::testing::Values(
        SignInCase{"JsonAnswer", {}, 1, nullptr},
        SignInCase{"HeaderAuthenticationRefused",
                   optionsWith([](fake::Options& o) { o.tokenRefusesHeaderAuth = true; }), 2,
                   nullptr},
        SignInCase{"FormEncodedAnswer",
                   optionsWith([](fake::Options& o) { o.tokenFormEncoded = true; }), 1, nullptr},
        SignInCase{"ErrorAnswer",
                   optionsWith([](fake::Options& o) { o.tokenError = "invalid_grant"; }), 2,
                   "oauth2: \"invalid_grant\""},
        // The code and its verifier go nowhere but the token endpoint, whatever the redirect.
        SignInCase{"Redirect301ToAnotherHost",
                   optionsWith([](fake::Options& o) { o.tokenRedirectStatus = 301; }), 2,
                   "redirect to another host refused: the request carries credentials"},
        SignInCase{"Redirect302ToAnotherHost",
                   optionsWith([](fake::Options& o) { o.tokenRedirectStatus = 302; }), 2,
                   "redirect to another host refused: the request carries credentials"},
        SignInCase{"Redirect307ToAnotherHost",
                   optionsWith([](fake::Options& o) { o.tokenRedirectStatus = 307; }), 2,
                   "redirect to another host refused: the request carries credentials"},
        SignInCase{"Redirect308ToAnotherHost",
                   optionsWith([](fake::Options& o) { o.tokenRedirectStatus = 308; }), 2,
                   "redirect to another host refused: the request carries credentials"},
        SignInCase{"AccessTokenWithALineBreak", optionsWith([](fake::Options& o) {
                     o.tokenRefusesHeaderAuth = true;
                     o.accessTokenSuffix = "\r\nX-Injected: 1";
                   }),
                   2, "oauth2: the access_token holds characters no token has"},
        SignInCase{"FormEncodedAccessTokenWithALineBreak", optionsWith([](fake::Options& o) {
                     // The same token in a form-encoded answer must be refused with the same
                     // message as in the row above.
                     o.tokenFormEncoded = true;
                     o.tokenRefusesHeaderAuth = true;
                     o.accessTokenSuffix = "\r\nX-Injected: 1";
                   }),
                   2, "oauth2: the access_token holds characters no token has"}),
    [](const auto& test) { return std::string(test.param.name); });

// A browser that never comes back: the sign-in gives up at its limit and says so.
TEST(SignInLimit, ASignInWithoutAnAnswerEndsAtItsLimit) {
  // The browser reports success without visiting the address, so only the time limit can end the
  // wait; 300 milliseconds appear in the message as 0.3 seconds.
  const SignInSetup setup{.openBrowser = [](const std::string&) { return Status(); },
                          .callbackPort = 0,
                          .timeLimit = std::chrono::milliseconds(300)};
  auto http = makeHttpClient(TransferPolicy{});
  testing::StringConsole console;
  auto token = startOAuthFlow("client", *http, ServiceEndpoints{}, console, setup);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message(),
            "failed to get authorization code: the browser did not come back within 0.3 seconds; "
            "run the sign-in again");
}

// The fake accepts a token fixed in advance, so no sign-in is needed; it must match the one that
// the test's storedToken hook returns.
class OlderSearchForm : public ServiceTest {
 protected:
  OlderSearchForm()
      : ServiceTest(optionsWith([](fake::Options& o) {
          o.searchForm = "audioSpaces";
          o.presetAccessToken = "preset";
        })) {}
};

// The address is built from the media key, not the id: 28_9 ends the address of 1Soon, and the
// empty key of 1Over becomes unknown. Neither Space sets a participant count, so both show 17.
TEST_F(OlderSearchForm, IsListedByMediaKeyWithCapitalisedStates) {
  service.addSpace({.id = "1Soon", .state = "NotStarted", .mediaKey = "28_9", .title = ""});
  service.addSpace({.id = "1Over", .state = "Ended", .mediaKey = "", .title = "Over"});
  const std::string out = captureOutput([&] {
    auto http = newClient();
    listSpaces(
        settings, *http,
        {.storedToken =
             [] { return Result<std::optional<OAuthToken>>(OAuthToken{.accessToken = "preset"}); }},
        console);
  });
  EXPECT_NE(out.find("\xF0\x9F\x93\xBB (no title)\n   State: NotStarted | Participants: 17\n"
                     "   URL: https://" +
                     service.host() + "/i/spaces/28_9\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\xE2\x8F\xB9\xEF\xB8\x8F Over\n   State: Ended | Participants: 17\n"
                     "   URL: https://" +
                     service.host() + "/i/spaces/unknown\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace tarnwick::integration
