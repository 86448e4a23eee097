/*
 * Checks how answers of the token endpoint are read and how the exchange tries its two ways of
 * naming the client. The AnswerCase rows go straight to readTokenResponse with no HTTP client
 * involved, and each expects either a token or an error text. The ExchangeCode tests run
 * exchangeCode against a ScriptedHttpClient, which is told how to answer the token path and
 * records the requests in sent, so bodies, headers and the number of attempts can be compared.
 */
#include "service/token_request.h"

#include <gtest/gtest.h>

#include "testing/scripted_http_client.h"

namespace tarnwick {
namespace {

using testing::ScriptedHttpClient;

// Neither of the two form types, so bodies sent with it are parsed as JSON.
constexpr const char* kJsonType = "application/json; charset=utf-8";

// One answer and what must come of it. A row that expects a token passes nullptr as error; a row
// that expects an error leaves token at its default. An error text ending in '*' is compared only
// up to the star.
struct AnswerCase {
  const char* name;
  long status;
  const char* contentType;
  std::string body;
  // Either the error text or the token's access token, type, lifetime and refresh token.
  const char* error = nullptr;
  // Its scope is not compared with the row: the test wants an empty scope in every token.
  OAuthToken token = {};
};

// Holds no state of its own; it only carries the row that GetParam returns.
class TokenAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TokenAnswer, ReadsTheTokenOrNamesTheCause) {
  const AnswerCase& c = GetParam();
  // The response is filled by position as status, body, content type, while AnswerCase lists the
  // type before the body.
  auto token = readTokenResponse(HttpResponse{c.status, c.body, c.contentType});
  if (c.error != nullptr) {
    // The streamed access token is evaluated only when the assertion fails, which is when there is
    // a token to show.
    ASSERT_FALSE(token) << token->accessToken;
    const std::string_view expected = c.error;
    if (expected.ends_with('*')) {  // the parser's own words follow
      EXPECT_TRUE(token.error().message().starts_with(expected.substr(0, expected.size() - 1)))
          << token.error().message();
    } else {
      EXPECT_EQ(token.error().message(), expected);
    }
    return;
  }
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(token->accessToken, c.token.accessToken);
  EXPECT_EQ(token->tokenType, c.token.tokenType);
  EXPECT_EQ(token->expiresIn, c.token.expiresIn);
  EXPECT_EQ(token->refreshToken, c.token.refreshToken);
  // The first row sends "scope":"space.read", and even that must not reach the token.
  EXPECT_EQ(token->scope, "");
}

// Some rows turn on a small conversion: 99999999999 is capped to 2147483647, "A%2B1" decodes to
// "A+1", and "soon" as a form lifetime gives 0. The lambda at the end names each test after its
// row, so row names have to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Forms, TokenAnswer,
    ::testing::Values(
        AnswerCase{"JsonWithLifetime",
                   200,
                   kJsonType,
                   R"({"access_token":"A","token_type":"bearer","expires_in":7200,)"
                   R"("refresh_token":"R","scope":"space.read"})",
                   nullptr,
                   {"A", "bearer", 7200, "", "R"}},
        AnswerCase{"JsonWithoutLifetime",
                   200,
                   kJsonType,
                   R"({"access_token":"A"})",
                   nullptr,
                   {"A", "", 0, "", ""}},
        AnswerCase{"JsonLifetimeAsText",
                   201,
                   kJsonType,
                   R"({"access_token":"A","expires_in":"3600"})",
                   nullptr,
                   {"A", "", 3600, "", ""}},
        AnswerCase{"JsonHugeLifetimeIsCapped",
                   200,
                   kJsonType,
                   R"({"access_token":"A","expires_in":99999999999})",
                   nullptr,
                   {"A", "", 2147483647, "", ""}},
        AnswerCase{"JsonNullLifetime",
                   200,
                   "",
                   R"({"access_token":"A","expires_in":null})",
                   nullptr,
                   {"A", "", 0, "", ""}},
        AnswerCase{"FormBody",
                   200,
                   "application/x-www-form-urlencoded",
                   "access_token=A%2B1&token_type=bearer&expires_in=60&refresh_token=R",
                   nullptr,
                   {"A+1", "bearer", 60, "", "R"}},
        AnswerCase{"PlainTextIsAFormBody",
                   200,
                   "Text/Plain; charset=utf-8",
                   "access_token=A&expires_in=soon",
                   nullptr,
                   {"A", "", 0, "", ""}},
        AnswerCase{"ErrorCodeOnly", 400, kJsonType, R"({"error":"invalid_grant"})",
                   "oauth2: \"invalid_grant\""},
        AnswerCase{"ErrorWithDescriptionAndUri", 401, kJsonType,
                   R"({"error":"invalid_client","error_description":"no such client",)"
                   R"("error_uri":"https://x.com/e"})",
                   "oauth2: \"invalid_client\" \"no such client\" \"https://x.com/e\""},
        AnswerCase{"ErrorEvenWithStatus200", 200, "application/x-www-form-urlencoded",
                   "error=access_denied", "oauth2: \"access_denied\""},
        AnswerCase{
            "BadStatusWithoutErrorCode", 500, "text/html", "<h1>down</h1>",
            "oauth2: cannot fetch token: 500 Internal Server Error\nResponse: <h1>down</h1>"},
        AnswerCase{"BadStatusWithUnknownReason", 418, kJsonType, "{}",
                   "oauth2: cannot fetch token: 418\nResponse: {}"},
        AnswerCase{"BodyThatIsNotJson", 200, kJsonType, "<html>", "oauth2: cannot parse json: *"},
        AnswerCase{"AccessTokenOfTheWrongType", 200, kJsonType, R"({"access_token":5})",
                   "oauth2: cannot parse json: json: cannot decode number into field "
                   "\"access_token\" of type string"},
        AnswerCase{"NoAccessToken", 200, kJsonType, R"({"token_type":"bearer"})",
                   "oauth2: server response missing access_token"},
        // A token goes into headers as it is: line breaks in it would add headers.
        AnswerCase{"JsonTokenWithALineBreak", 200, kJsonType,
                   R"({"access_token":"A\r\nX-Injected: yes"})",
                   "oauth2: the access_token holds characters no token has"},
        AnswerCase{"FormTokenWithALineBreak", 200, "application/x-www-form-urlencoded",
                   "access_token=A%0D%0AX-Injected%3A+yes",
                   "oauth2: the access_token holds characters no token has"},
        AnswerCase{"TokenWithASpace", 200, kJsonType, R"({"access_token":"A B"})",
                   "oauth2: the access_token holds characters no token has"}),
    [](const auto& test) { return std::string(test.param.name); });

// The first 26 bytes and 1,048,550 letters 'b' fill the limit of 1,048,576 exactly. The refresh
// token starts right behind it and has to come back empty, while the access token before it is
// still read.
TEST(TokenAnswer, ReadsAtMostOneMebibyte) {
  std::string body = "access_token=A&token_type=";
  body += std::string((1 << 20) - body.size(), 'b');
  body += "&refresh_token=past-the-limit";
  auto token = readTokenResponse(HttpResponse{200, body, "text/plain"});
  ASSERT_TRUE(token);
  EXPECT_EQ(token->refreshToken, "");
}

// The space in the client ID makes its escaping visible in the header and in the form, where it
// becomes "my+client". The colons and slashes of the redirect URL do the same for percent escapes.
OAuthConfig testConfig() {
  return {.clientID = "my client",
          .scopes = {},
          .authorizeURL = "https://x.com/i/oauth2/authorize",
          .tokenURL = "https://api.x.com/2/oauth2/token",
          .redirectURL = "http://localhost:9090/callback"};
}

// The 100013 bytes are 6 for the opening tag, 100000 letters and 7 for the closing tag. The count
// covers the page alone because only the page is shortened, not the status line before it.
TEST(TokenAnswer, AnErrorPageIsShownCutToAboutAKilobyte) {
  const std::string page = "<html>" + std::string(100000, 'x') + "</html>";
  auto token = readTokenResponse(HttpResponse{502, page, "text/html"});
  ASSERT_FALSE(token);
  const std::string& message = token.error().message();
  // The bound leaves room for the status line and the size note around the part of the page that
  // is kept.
  EXPECT_LT(message.size(), 1200u);
  EXPECT_TRUE(message.ends_with("... (100013 bytes in all)")) << message;
  // This answer names an error, so it goes through endpointError instead of the status branch and
  // checks the shortening there.
  auto described = readTokenResponse(HttpResponse{
      400, R"({"error":"invalid_grant","error_description":")" + std::string(5000, 'd') + "\"}",
      kJsonType});
  ASSERT_FALSE(described);
  EXPECT_LT(described.error().message().size(), 1200u);
}

TEST(ExchangeCode, SendsTheClientInTheHeaderFirst) {
  ScriptedHttpClient client;
  client.on("/2/oauth2/token", 200, R"({"access_token":"A"})");
  auto token = exchangeCode(client, testConfig(), "the code", "ver~ifier");
  ASSERT_TRUE(token);
  // A first attempt that succeeds must not be followed by a second.
  ASSERT_EQ(client.sent.size(), 1u);
  const HttpRequest& request = client.sent[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://api.x.com/2/oauth2/token");
  // There is no client_id, since the header carries it. The pairs stand in the order tokenRequest
  // adds them; the space in "the code" becomes '+' and the '~' stays.
  EXPECT_EQ(request.body,
            "code=the+code&code_verifier=ver~ifier&grant_type=authorization_code"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A9090%2Fcallback");
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.header("Authorization"), "Basic bXkrY2xpZW50Og==");  // "my+client:"
  EXPECT_TRUE(request.bodyIsCredential) << "the code and verifier may follow a redirect away";
}

// Covers three ways for the first attempt to fail: the endpoint refuses, no answer arrives, or the
// answer lacks a token. Each has to lead to the same second request.
TEST(ExchangeCode, RetriesOnceWithTheClientInTheForm) {
  // The handler first answers only the request that carries the Authorization header.
  struct Case {
    const char* name;
    ScriptedHttpClient::Handler first;
  } cases[] = {
      {"refused header",
       [](const HttpRequest&) -> Result<HttpResponse> {
         return HttpResponse{401, R"({"error":"invalid_client"})", kJsonType};
       }},
      {"transport error",
       [](const HttpRequest&) -> Result<HttpResponse> { return fail("connection reset"); }},
      {"no access token",
       [](const HttpRequest&) -> Result<HttpResponse> {
         // Status 200 alone is no success: "{}" has no access_token, so readTokenResponse fails
         // and the form attempt follows.
         return HttpResponse{200, "{}", kJsonType};
       }},
  };
  for (const Case& c : cases) {
    ScriptedHttpClient client;
    // Tells the attempts apart by their Authorization header, not by counting, so a second request
    // that still carried the header would get the failure again.
    client.on("/2/oauth2/token", [&](const HttpRequest& request) -> Result<HttpResponse> {
      if (!request.header("Authorization").empty()) return c.first(request);
      return HttpResponse{200, R"({"access_token":"second"})", kJsonType};
    });
    auto token = exchangeCode(client, testConfig(), "c", "v");
    ASSERT_TRUE(token) << c.name;
    EXPECT_EQ(token->accessToken, "second") << c.name;
    ASSERT_EQ(client.sent.size(), 2u) << c.name;
    EXPECT_EQ(client.sent[1].header("Authorization"), "") << c.name;
    // With the header gone, the client ID has to appear in the form, ahead of the fields both
    // attempts share.
    EXPECT_EQ(client.sent[1].body,
              "client_id=my+client&code=c&code_verifier=v&grant_type=authorization_code"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A9090%2Fcallback")
        << c.name;
  }
}

// The two attempts fail with different texts, so the message shows which one was reported; "first
// failure" must not come through.
TEST(ExchangeCode, ReportsTheSecondAttemptsError) {
  ScriptedHttpClient client;
  client.on("/2/oauth2/token", [](const HttpRequest& request) -> Result<HttpResponse> {
    if (!request.header("Authorization").empty()) return fail("first failure");
    return HttpResponse{400, R"({"error":"invalid_grant"})", kJsonType};
  });
  auto token = exchangeCode(client, testConfig(), "c", "v");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message(), "oauth2: \"invalid_grant\"");
  EXPECT_EQ(client.sent.size(), 2u);
}

}  // namespace
}  // namespace tarnwick
