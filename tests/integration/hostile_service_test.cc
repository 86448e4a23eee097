// What a hostile or broken service can and cannot make the program do: where credentials go,
// how large and how slow an answer may be, and what reaches the terminal.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>

#include "app/record_command.h"
#include "app/settings.h"
#include "fake_service/service_answers.h"
#include "integration/fixture.h"
#include "record/replay_recorder.h"
#include "service/concurrent_transfers.h"
#include "service/http_client.h"
#include "service/service_requests.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSpaceId[] = "1HostileSpace";
// The headers that count as credentials in these tests. credentialed() sets them and
// credentialCount() looks for them, so a new kind of credential belongs in both places.
constexpr const char* kCredentialHeaders[] = {"Cookie", "x-csrf-token", "X-Guest-Token",
                                              "Authorization"};

// Percent-encodes a URL so that it fits in one query parameter: "?type=replay" becomes
// "%3Ftype%3Dreplay". Unescaped, a "?" or "&" of the target could be read as part of the outer
// URL.
std::string escapeForQuery(std::string_view text) {
  std::string out;
  // The unsigned type is needed, as std::isalnum is undefined for the negative values a plain char
  // can hold.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Gives the tests one small replay of three segments, reachable under three origins of the same
// fake: its own host, another name for it over https, and plain http. Tests send requests towards
// one origin and then read the fake's log to see which origin was reached and with which headers.
class HostileService : public ServiceTest {
 protected:
  HostileService() : ServiceTest(fake::Options{.plainHttpListener = true}) {
    fake::SpaceScript space;
    space.id = kSpaceId;
    space.segments = 3;
    service.addSpace(space);
  }

  const CookieTable cookies{{"auth_token", "good-auth-token"}, {"ct0", "csrf"}};

  // The same host under the names the fake answers to.
  std::string serviceHost() const { return "https://" + service.host(); }
  // Keeps the port and replaces the name, so the same listener answers while the client sees a
  // different host.
  std::string otherHttpsHost() const {
    return "https://127.0.0.1:" + service.host().substr(service.host().rfind(':') + 1);
  }
  std::string plainHttpHost() const { return "http://" + service.plainHttpHost(); }

  std::string playlistPath() const {
    return std::string("/media/") + kSpaceId + "/" + fake::kReplayPlaylistName + "?type=replay";
  }

  // The requests that reached `origin` ("https://host:port" or "http://host:port").
  std::vector<fake::LoggedRequest> requestsAt(const std::string& origin) const {
    const std::string host = origin.substr(origin.find("//") + 2);
    std::vector<fake::LoggedRequest> found;
    for (const auto& request : service.requests()) {
      if (request.header("Host") == host) found.push_back(request);
    }
    return found;
  }

  static int credentialCount(const fake::LoggedRequest& request) {
    int count = 0;
    // Adds up occurrences, not kinds, so a header sent twice counts as 2.
    for (const char* name : kCredentialHeaders) count += request.headerCount(name);
    return count;
  }

  // A request that carries every kind of credential.
  HttpRequest credentialed(std::string url) const {
    HttpRequest request{.url = std::move(url)};
    setServiceHeaders(request, settings.endpoints);
    request.setHeader("X-Guest-Token", "guest");
    addCookies(request, cookies);
    return request;
  }
};

// The origin a replay is fetched from; the test turns it into a URL prefix once the fake's ports
// are known.
enum class MediaHost { kServiceHost, kOtherHostName, kPlainHttp };

struct MediaHostCase {
  std::string name;
  MediaHost host;
  bool getsCookies;
};

class CookiesOnMediaHosts : public HostileService,
                            public ::testing::WithParamInterface<MediaHostCase> {};

// With cookies loaded, a replay on another host name or over plain http is fetched without
// them; on the service's own host they go along.
TEST_P(CookiesOnMediaHosts, GoOnlyToTheServiceHostOverHttps) {
  useCopyingFFmpeg();
  const std::string origin = GetParam().host == MediaHost::kServiceHost     ? serviceHost()
                             : GetParam().host == MediaHost::kOtherHostName ? otherHttpsHost()
                                                                            : plainHttpHost();
  auto session = newSession(cookies);
  auto client = session->client();
  ASSERT_TRUE(downloadReplay(*session, *client, origin + playlistPath(), "out.m4a", nullptr));

  const auto reached = requestsAt(origin);
  // The exact count keeps the loop below from passing on an empty list, as it would if the
  // requests had gone to another origin.
  ASSERT_EQ(reached.size(), 4u) << "the playlist and three segments";
  for (const auto& request : reached) {
    EXPECT_EQ(request.headerCount("Cookie"), GetParam().getsCookies ? 1 : 0) << request.target;
    // Where cookies are withheld, the CSRF, guest and authorization headers have to be absent too.
    // On the service host just the cookie header is checked.
    if (!GetParam().getsCookies) {
      EXPECT_EQ(credentialCount(request), 0) << request.target;
    }
  }
}

// The last argument names each instance after its case, as in ".../PlainHttp". GoogleTest wants
// such names unique and made of letters, digits and underscores; they also become part of the
// working directory's path.
INSTANTIATE_TEST_SUITE_P(
    Hosts, CookiesOnMediaHosts,
    ::testing::Values(MediaHostCase{"ServiceHost", MediaHost::kServiceHost, true},
                      MediaHostCase{"OtherHostName", MediaHost::kOtherHostName, false},
                      MediaHostCase{"PlainHttp", MediaHost::kPlainHttp, false}),
    [](const auto& test) { return test.param.name; });

// Each case sends full credentials to the service's own host, where they belong, and varies just
// the place the answer redirects to. Two targets have to be refused with their own error, and the
// third shows that carrying credentials does not rule out redirects altogether.
TEST_F(HostileService, RedirectsNeverCarryCredentialsAway) {
  struct Case {
    const char* name;
    std::string target;
    std::string error;  // "" when the redirect is followed
  } cases[] = {
      {"to another host", otherHttpsHost() + playlistPath(),
       "redirect to another host refused: the request carries credentials"},
      {"from https to http", plainHttpHost() + playlistPath(),
       "redirect from https to http refused"},
      {"within the service host", serviceHost() + playlistPath(), ""},
  };
  auto client = newClient();
  for (const auto& c : cases) {
    auto answer =
        client->send(credentialed(serviceHost() + "/redirect?to=" + escapeForQuery(c.target)));
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
      EXPECT_EQ(answer->status, 200) << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_THAT(answer.error().message(), HasSubstr(c.error)) << c.name;
    }
  }
  // The error text alone would not show that nothing was sent, so the log has to be empty for both
  // foreign origins as well.
  EXPECT_TRUE(requestsAt(otherHttpsHost()).empty());
  EXPECT_TRUE(requestsAt(plainHttpHost()).empty());
  // The redirecting requests go to "/redirect", so "/media/" matches just the one that was
  // followed. Its cookies have to survive the hop unchanged.
  const auto own = service.requestsTo("/media/");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].header("Cookie"), "auth_token=good-auth-token; ct0=csrf");
}

// Media hosts hand out redirects (CDNs); a request without credentials follows them, but never
// down to plain http.
TEST_F(HostileService, RequestsWithoutCredentialsFollowRedirectsOverHttps) {
  auto client = newClient();
  // The lambda sets no header, so this differs from the credentialed case in that alone: the other
  // https host, refused there, has to be followed here.
  const auto via = [&](const std::string& target) {
    return client->send(
        HttpRequest{.url = serviceHost() + "/redirect?to=" + escapeForQuery(target)});
  };
  auto followed = via(otherHttpsHost() + playlistPath());
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->status, 200);
  auto downgraded = via(plainHttpHost() + playlistPath());
  ASSERT_FALSE(downgraded);
  EXPECT_THAT(downgraded.error().message(), HasSubstr("redirect from https to http refused"));
  // The refusal has to come before the second request leaves, not after its answer.
  EXPECT_TRUE(requestsAt(plainHttpHost()).empty());
}

TEST_F(HostileService, AnswerPastItsSizeCapFailsTheRequest) {
  auto client = newClient();
  const std::string chunk =
      serviceHost() + "/media/" + kSpaceId + "/" + service.chunkUri(kSpaceId, 0);
  // The cap is set per request. The same chunk is then fetched whole by the same client, which
  // shows that the cap caused the failure and that the client still works after an aborted
  // transfer.
  auto capped = client->send(HttpRequest{.url = chunk, .maxBodyBytes = 1000});
  ASSERT_FALSE(capped);
  EXPECT_THAT(capped.error().message(), HasSubstr("answer larger than 1000 bytes"));
  auto whole = client->send(HttpRequest{.url = chunk});
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->body, service.chunkBytes(kSpaceId, 0));
}

TEST_F(HostileService, PlaylistErrorStatusIsReportedNotParsed) {
  useCopyingFFmpeg();
  auto session = newSession(cookies);
  auto client = session->client();
  const std::string missing = serviceHost() + "/media/" + kSpaceId + "/playlist_404.m3u8";
  auto replay = downloadReplay(*session, *client, missing, "out.m4a", nullptr);
  ASSERT_FALSE(replay);
  // The whole message is compared: the body of a 404 must not get as far as the playlist parser,
  // which would report a misleading error.
  EXPECT_EQ(replay.error().message(), "playlist answered with HTTP status 404");
}

// The lookup's texts reach the terminal with their control characters shown, not obeyed.
TEST_F(HostileService, OutsideTextIsPrintedWithControlsEscaped) {
  fake::SpaceScript space;
  space.id = "1EscapeSpace";
  space.mediaKey = "28_escape";
  space.rawLookupBody = R"({"data":{"audioSpace":{"metadata":{"state":"Ended\u001b]0;owned\u0007",)"
                        R"("is_space_available_for_replay":false}}}})";
  service.addSpace(space);
  settings.spaceURL = "https://x.com/i/spaces/1EscapeSpace";
  const std::string out = captureOutput([&] { (void)runRecordCommand(settings, console); });
  // The doubled backslashes stand for one printed backslash: the output shows the four characters
  // \x1B in place of the byte.
  EXPECT_THAT(out, HasSubstr("Space state: Ended\\x1B]0;owned\\x07\n"));
  EXPECT_THAT(out, Not(HasSubstr("\x1B")));
  EXPECT_THAT(out, Not(HasSubstr("\x07")));
}

// A value with a line break would end its header and add others of its own: no such request
// goes out, sent alone or among many.
TEST_F(HostileService, HeadersWithLineBreaksOrNulAreNeverSent) {
  auto client = newClient();
  // Single and concurrent requests are both tried, so a check made on just one of the two paths
  // would fail the test.
  auto many = client->concurrentTransfers(4);
  // The NUL case passes a length because a string built from the pointer alone would stop at
  // "170". The last pair has its line break in the header's name, so names have to be checked as
  // well as values.
  const std::pair<std::string, std::string> headers[] = {
      {"X-Guest-Token", "170\r\nX-Injected: yes"},
      {"Authorization", "Bearer a\nX-Injected: yes"},
      {"X-Guest-Token", std::string("170\0X-Injected: yes", 20)},
      {"X-Injected: yes\r\nReferer", "https://x.com/"},
  };
  for (const auto& [name, value] : headers) {
    HttpRequest request{.url = serviceHost() + playlistPath()};
    request.setHeader(name, value);
    auto answer = client->send(request);
    ASSERT_FALSE(answer) << name;
    EXPECT_THAT(answer.error().message(), HasSubstr("holds a line break or NUL byte")) << name;
    // The id 1 can be used again for each header, as the transfer before it has been collected by
    // then. A refused request still has to come back as finished, or a caller would wait for it in
    // vain.
    many->start(1, request);
    auto finished = many->waitForFinished(std::chrono::seconds(30));
    ASSERT_EQ(finished.size(), 1u) << name;
    EXPECT_FALSE(finished[0].answer) << name;
  }
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(service.requests().empty()) << service.requests().front().target;
}

// A guest token with a line break would carry a header of the service's choosing into every
// later request; it is refused where it is read.
class GuestTokenWithALineBreak : public ServiceTest {
 protected:
  // The fake's options are fixed when the fixture is built, so this variant needs a class of its
  // own.
  GuestTokenWithALineBreak()
      : ServiceTest(fake::Options{.guestTokenSuffix = "\r\nX-Guest-Injected: yes"}) {}
};

TEST_F(GuestTokenWithALineBreak, IsRefusedBeforeAnyRequestCarriesIt) {
  fake::SpaceScript space;
  space.id = kSpaceId;
  service.addSpace(space);
  settings.spaceURL = std::string("https://x.com/i/spaces/") + kSpaceId;
  const std::string out = captureOutput([&] { (void)runRecordCommand(settings, console); });
  EXPECT_THAT(out, HasSubstr("guest_token holds characters no token has: "));
  // The message shows the line break as the characters \r\n, so the refused token does not break
  // up the output either.
  EXPECT_THAT(out, HasSubstr("\\r\\nX-Guest-Injected: yes\"")) << out;
  const auto requests = service.requests();
  // A second request would mean that the token was used, or that the program went on without one.
  // The assertion also guards the index below.
  ASSERT_EQ(requests.size(), 1u) << "only the guest token was asked for";
  EXPECT_EQ(requests[0].target, "/1.1/guest/activate.json");
}

class SlowService : public ServiceTest {
 protected:
  // The fake holds its answers back for longer than the request's limit, so an answer arriving in
  // time cannot end the wait.
  SlowService() : ServiceTest(fake::Options{.requestDelay = 600}) {}
};

// A server that holds its answer back cannot hold the request past its overall limit.
TEST_F(SlowService, RequestEndsAtItsOverallTimeLimit) {
  auto client = newClient();
  // The limit is 300 ms for the request as a whole, and the error has to name the timeout, so a
  // refused connection would not pass.
  auto answer = client->send(HttpRequest{.url = "https://" + service.host() + "/anything",
                                         .timeout = std::chrono::milliseconds(300)});
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().message(), HasSubstr("timed out"));
}

}  // namespace
}  // namespace tarnwick::integration
