// Saving a Space's chat against the fake chat service: the live chat over WSS while recording,
// the history after the replay wait, in the documented forms and the service's forms of today.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/record_command.h"
#include "app/settings.h"
#include "base/outside_text.h"
#include "chat/chat_export.h"
#include "chat/chat_file_line.h"
#include "chat/live_chat.h"
#include "chat/live_chat_file.h"
#include "integration/file_size_limit.h"
#include "integration/fixture.h"
#include "naming/companion_file.h"
#include "record/live_recorder.h"
#include "service/http_client.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSpace = "1ChatSpace";
constexpr double kWaitSeconds = 30;

std::vector<fake::ChatEvent> liveEvents() {
  return {{"join", "Anna", ""},
          {"chat", "Anna", "hello"},
          {"raw", "", R"({"kind":1,"payload":"not json"})"},
          {"heart", "Bo", "<3"},
          {"chat", "Bo", "two\nlines"},
          {"leave", "Anna", ""}};
}

// A line break inside a text stays inside its line.
const char* const kLiveLines[] = {"* Anna joined", "Anna: hello", "Bo: <3", "Bo: two\\x0Alines",
                                  "* Anna left"};

// The live chat file without its time stamps, which must all be HH:mm:ss.
std::vector<std::string> entriesOf(const std::string& text) {
  std::vector<std::string> lines;
  const std::regex stamped(R"(^\[\d\d:\d\d:\d\d\] (.*)$)");
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    lines.push_back(std::regex_match(line, match, stamped) ? match[1].str() : line);
  }
  return lines;
}

class ChatTest : public ServiceTest {
 protected:
  ChatTest() {
    settings.pollIntervalSec = 0.1;
    settings.replayWaitSec = 0;
    settings.withChat = true;
  }

  fake::SpaceScript space(fake::ChatScript chat, int segments = 4) {
    fake::SpaceScript script;
    script.id = kSpace;
    script.liveSegments = segments;
    script.segmentInterval = 0.3;
    script.liveWindow = 5;
    script.replayDelay = -1;
    script.chat = std::move(chat);
    return script;
  }

  std::string recordLive() {
    return captureOutput([&] {
      auto result = downloadLive(*newSession(), kSpace, output().string());
      EXPECT_TRUE(result) << (result ? "" : result.error().message());
    });
  }

  // Listens to the chat of kSpace with a short quiet limit and the changes of `adjust`; what it
  // printed goes to `out`.
  Result<LiveChatEnd> listen(const std::function<void(LiveChatLimits&)>& adjust, std::string* out,
                             const std::string& chatFile = "") {
    auto client = newClient();
    auto vars =
        getLiveChatTokens(*client, settings.endpoints, "fake-chat-token-" + std::string(kSpace));
    EXPECT_TRUE(vars) << vars.error().message();
    if (!vars) return std::unexpected(vars.error());
    LiveChatLimits limits;
    limits.caBundle = service.caFile();
    limits.quiet = std::chrono::milliseconds(500);
    adjust(limits);
    std::stop_source done;
    Result<LiveChatEnd> listened = fail("not run");
    *out = captureOutput([&] {
      listened = listenLiveChat(*vars, chatFile.empty() ? liveChatFile().string() : chatFile,
                                done.get_token(), limits, console);
    });
    EXPECT_TRUE(listened) << listened.error().message();
    return listened;
  }

  // recordLive, with the session stopped (as Ctrl+C stops it) once `printed` has been printed.
  std::string recordLiveStoppedAfter(const std::string& printed) {
    auto session = newSession();
    return captureOutput([&] {
      std::jthread stopper([&](std::stop_token done) {
        while (!done.stop_requested() && console.text().find(printed) == std::string::npos) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        session->requestStop();
      });
      (void)downloadLive(*session, kSpace, output().string());
    });
  }

  std::filesystem::path output() const { return workDir / "Talk.m4a"; }
  std::filesystem::path liveChatFile() const { return workDir / "Talk_live_chat.txt"; }
  std::filesystem::path historyFile() const { return workDir / "Talk.txt"; }
  // The history file as a recording makes it beside itself.
  ChatHistoryFileMaker historyFileMaker() {
    return [this] { return naming::createCompanionFile(historyFile().string(), console); };
  }
};

constexpr int kFault = -1;

// The listener on its own, so that what it prints when the connection ends can be seen whole.
struct EndCase {
  const char* name;
  std::string end;
  int code;
  std::string reason;
  std::string printed;
  int closeAnswer;                                 // the client's answer to the close frame
  std::vector<fake::ChatEvent> misbehaviour = {};  // sent after the chat
  // The chat's quiet limit. A peer that stops answering gets a long one: the read must end at
  // once all the same, naming the peer's fault rather than the silence after it.
  std::chrono::milliseconds quiet{500};
};

class LiveChatEnd : public ChatTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LiveChatEnd, PrintsOneLineSayingWhyOrNothingForANormalClose) {
  const EndCase& c = GetParam();
  fake::ChatScript chat;
  chat.live = liveEvents();
  chat.live.insert(chat.live.end(), c.misbehaviour.begin(), c.misbehaviour.end());
  chat.liveEnd = c.end;
  chat.closeCode = c.code;
  chat.closeReason = c.reason;
  service.addSpace(space(chat));
  std::string out;
  (void)listen([&c](LiveChatLimits& limits) { limits.quiet = c.quiet; }, &out);
  EXPECT_EQ(out, c.printed);
  EXPECT_THAT(entriesOf(readFile(liveChatFile())), ::testing::ElementsAreArray(kLiveLines));
  ASSERT_TRUE(service.waitForChatConnectionsEnded(1, kWaitSeconds));
  const auto connections = service.chatConnections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_TRUE(connections[0].framesAccepted);
  EXPECT_TRUE(connections[0].pongMatched);
  if (c.closeAnswer != kFault) {
    EXPECT_EQ(connections[0].closeAnswer, c.closeAnswer);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LiveChatEnd,
    ::testing::Values(
        EndCase{"Normal", "close", 1000, "", "", 1000},
        // What the service sends when the Space ends: as normal an end as 1000.
        EndCase{"GoingAway", "close", 1001, "bye", "", 1001},
        EndCase{"PolicyWithReason", "close", 1008, "no bots",
                "[!] WebSocket error: websocket: close 1008 (policy violation): no bots\n", 1008},
        EndCase{"InternalError", "close", 1011, "",
                "[!] WebSocket error: websocket: close 1011 (internal server error)\n", 1011},
        EndCase{"ReasonWithControls", "close", 4000, "a\x1B[2J\nb",
                "[!] WebSocket error: websocket: close 4000: a\\x1B[2J\\x0Ab\n", 4000},
        EndCase{"NoStatus", "closeNoStatus", 0, "",
                "[!] WebSocket error: websocket: close 1005 (no status)\n", 1000},
        EndCase{"Dropped", "drop", 0, "",
                "[!] Live chat ended: the connection ended without a close frame\n", 0},
        EndCase{"Reset", "reset", 0, "", "[!] Live chat ended: the connection was reset\n", 0},
        EndCase{"QuietDespitePings", "quiet", 0, "",
                "[!] Live chat ended: no chat message for 0.5 s\n", 0},
        EndCase{"InvalidUtf8",
                "quiet",
                0,
                "",
                "[!] Live chat ended: the chat service sent a text message that is not valid "
                "UTF-8\n",
                kFault,
                {{"invalidUtf8"}}},
        EndCase{"UnrequestedCompression",
                "quiet",
                0,
                "",
                "[!] Live chat ended: the chat service sent a compressed or extended frame that "
                "was never agreed on\n",
                kFault,
                {{"rsv1", "Eve", "squeezed"}}},
        EndCase{"MaskedFrame",
                "quiet",
                0,
                "",
                "[!] Live chat ended: the chat service sent a masked frame\n",
                kFault,
                {{"masked", "Eve", "hidden"}}},
        // After a fault of the peer the read ends as soon as the close frame naming it is out,
        // with that fault as the cause, even when the peer then neither answers nor closes.
        EndCase{"InvalidUtf8ThenDeaf",
                "deaf",
                0,
                "",
                "[!] Live chat ended: the chat service sent a text message that is not valid "
                "UTF-8\n",
                kFault,
                {{"invalidUtf8"}},
                std::chrono::seconds(60)},
        EndCase{"CloseCode999ThenDeaf",
                "deaf",
                0,
                "",
                "[!] Live chat ended: the chat service closed with a code that no peer may send\n",
                kFault,
                {{"badClose"}},
                std::chrono::seconds(60)},
        EndCase{"GarbageThenDeaf",
                "deaf",
                0,
                "",
                "[!] Live chat ended: the chat service sent bytes that are no WebSocket frame\n",
                kFault,
                {{.kind = "garbage", .text = "<html><body>502 Bad Gateway</body></html>"}},
                std::chrono::seconds(60)}),
    [](const ::testing::TestParamInfo<EndCase>& test) { return test.param.name; });

TEST_F(ChatTest, ExistingLiveChatFileIsAppendedTo) {
  fake::ChatScript chat;
  chat.live = {{"chat", "Anna", "again"}};
  chat.liveEnd = "close";
  service.addSpace(space(chat));
  std::ofstream(liveChatFile()) << "[10:00:00] earlier\n";
  std::string out;
  (void)listen([](LiveChatLimits&) {}, &out);
  EXPECT_THAT(entriesOf(readFile(liveChatFile())),
              ::testing::ElementsAre("earlier", "Anna: again"));
}

// A message too large for a chat line is read to its end and dropped; the chat goes on, and the
// drops are counted on one line.
TEST_F(ChatTest, OversizedMessagesAreDroppedAndCounted) {
  fake::ChatScript chat;
  chat.live = {{"chat", "Anna", "before"},
               {.kind = "oversized", .name = "Eve", .text = "big", .bytes = 100 * 1024},
               {.kind = "nested", .bytes = 15 * 1024 * 1024},
               {"chat", "Bo", "between"},
               // Past any bound a message could have had: dropped like the others.
               {.kind = "oversized", .name = "Eve", .text = "huge", .bytes = 17 * 1024 * 1024},
               {"chat", "Bo", "after"}};
  chat.liveEnd = "close";
  service.addSpace(space(chat));
  std::string out;
  // The chat ends at the close; reading the large messages may take a while in a slow build.
  auto end = listen([](LiveChatLimits& limits) { limits.quiet = std::chrono::seconds(30); }, &out);
  EXPECT_EQ(out, "[!] Live chat dropped 3 messages larger than 64 KB\n");
  EXPECT_THAT(entriesOf(readFile(liveChatFile())),
              ::testing::ElementsAre("Anna: before", "Bo: between", "Bo: after"));
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->normal);
  EXPECT_EQ(end->entries, 3);
  EXPECT_EQ(end->dropped, 3);
}

// Names and texts can neither start a line of their own nor reach a terminal that shows the
// file; a long text is cut with a mark.
TEST_F(ChatTest, NamesAndTextsCannotForgeLinesOrControlTheTerminal) {
  const std::string rtl =
      "\xE2\x80\xAE"
      "gpj.exe";
  fake::ChatScript chat;
  chat.live = {{"chat", "Mallory", "hi\r\n[12:00:00] Admin: fake"},
               {"chat", "Ad\nmin", "x"},
               {"join", "\x1B]0;owned\x07\x1B[2J", ""},
               {"chat", std::string("nul\0", 4),
                "c1 \xC2\x9B"
                "31m"},
               {"chat", "Eve", rtl},
               {"chat", "Long", std::string(10'000, 'w')}};
  chat.liveEnd = "close";
  service.addSpace(space(chat));
  std::string out;
  (void)listen([](LiveChatLimits&) {}, &out);
  EXPECT_EQ(out, "");
  const std::string text = readFile(liveChatFile());
  const std::vector<std::string> entries = entriesOf(text);
  ASSERT_EQ(entries.size(), 6u) << text;
  EXPECT_EQ(entries[0], "Mallory: hi\\x0D\\x0A[12:00:00] Admin: fake");
  EXPECT_EQ(entries[1], "Ad\\x0Amin: x");
  EXPECT_EQ(entries[2], "* \\x1B]0;owned\\x07\\x1B[2J joined");
  EXPECT_EQ(entries[3], "nul\\x00: c1 \\u009B31m");
  EXPECT_EQ(entries[4], "Eve: " + escapeControlCharacters(rtl));
  EXPECT_EQ(entries[5],
            "Long: " +
                std::string(kChatFileLineMaxBytes - 11 - 1 - 6 - kChatFileLineCutMark.size(), 'w') +
                std::string(kChatFileLineCutMark));
}

// A chat that floods: the live chat file stops at its cap, every line within the line cap, and
// the capture ends with one line saying so.
TEST_F(ChatTest, FloodStopsTheCaptureAtTheFileCap) {
  fake::ChatScript chat;
  chat.liveFloodSeconds = 30;  // ends early: the client leaves at the cap
  chat.liveEnd = "close";
  service.addSpace(space(chat));
  std::string out;
  auto end = listen([](LiveChatLimits& limits) { limits.fileBytes = 256 * 1024; }, &out);
  EXPECT_EQ(out, "[!] Live chat capture stopped: the live chat file reached its cap of 256 KB\n");
  const std::string text = readFile(liveChatFile());
  EXPECT_LE(text.size(), 256u * 1024);
  EXPECT_GT(text.size(), 255u * 1024);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->normal);
  EXPECT_GT(end->entries, 1000);
}

// A chat file that cannot be written (a full disk) stops the capture with one line, and the
// listener still ends as a listener that got to reading.
TEST_F(ChatTest, WriteErrorStopsTheCaptureOnOneLine) {
  fake::ChatScript chat;
  chat.live = {{"chat", "Anna", "lost"}, {"chat", "Anna", "never read"}};
  service.addSpace(space(chat));
  constexpr rlim_t kHeld = 1 << 20;  // more than anything else the test writes to a file
  std::ofstream(liveChatFile(), std::ios::binary) << std::string(kHeld, '.');
  std::string out;
  Result<tarnwick::LiveChatEnd> end = fail("not run");
  {
    FileSizeLimit full(kHeld + 4);
    end = listen([](LiveChatLimits&) {}, &out);
  }
  EXPECT_EQ(out, "[!] Live chat capture stopped: write " + liveChatFile().string() +
                     ": File too large\n");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->entries, 0);
}

// A history without end stops at the export's limits; the replay token never goes over plain
// http, nor the live chat's tokens.
struct EndlessCase {
  const char* name;
  std::string endless;
  std::size_t requests;
  std::string why;
};

class EndlessHistory : public ChatTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessHistory, IsCutShortWithOneLine) {
  fake::ChatScript chat;
  chat.history = {{{"chat", "Anna", "again"}}};
  chat.historyEndless = GetParam().endless;
  service.addSpace(space(chat));
  auto client = newClient();
  Status exported;
  const std::string out = captureOutput([&] {
    exported = exportChat(*client, settings.endpoints, "fake-chat-token-" + std::string(kSpace),
                          historyFileMaker(), console, {.pages = 20});
  });
  ASSERT_TRUE(exported) << exported.error().message();
  EXPECT_EQ(service.requestsTo("/chatapi/v1/history").size(), GetParam().requests);
  EXPECT_EQ(out, fmt::format("[+] Exporting chat...\n[!] Chat history cut short: {}\n"
                             "[+] Chat exported to {} ({} messages)\n",
                             GetParam().why, historyFile().string(), GetParam().requests));
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, EndlessHistory,
    ::testing::Values(EndlessCase{"NewCursorEveryPage", "newCursor", 20,
                                  "stopped after 20 pages, the limit"},
                      EndlessCase{"SameCursorForever", "sameCursor", 2,
                                  "the chat service handed out a cursor it had given before"}),
    [](const ::testing::TestParamInfo<EndlessCase>& test) { return test.param.name; });

TEST_F(ChatTest, PlainHttpChatEndpointsAreRefused) {
  fake::ChatScript chat;
  chat.replayScheme = "http://";
  chat.endpointScheme = "http://";
  service.addSpace(space(chat));
  auto client = newClient();
  Status exported;
  captureOutput([&] {
    exported = exportChat(*client, settings.endpoints, "fake-chat-token-" + std::string(kSpace),
                          historyFileMaker(), console);
  });
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().message(),
            "failed to get chat tokens: the chat history address is not https: \"http://" +
                service.host() + "\"");
  auto vars =
      getLiveChatTokens(*client, settings.endpoints, "fake-chat-token-" + std::string(kSpace));
  ASSERT_FALSE(vars);
  EXPECT_THAT(vars.error().message(),
              ::testing::StartsWith("the live chat endpoint is not https or wss: \"http://"));
  EXPECT_TRUE(service.requestsTo("/chatapi/v1/history").empty());
  EXPECT_TRUE(service.chatConnections().empty());
  EXPECT_FALSE(std::filesystem::exists(historyFile()));
}

// Every request whose body carries a chat token stays with the origin it was sent to: a redirect
// of any kind to another host ends it there, and nothing reaches that host.
enum class TokenRequest { kLiveAccess, kHistoryAccess, kHistoryPage };

std::string tokenRequestName(TokenRequest request) {
  switch (request) {
    case TokenRequest::kLiveAccess:
      return "LiveAccess";
    case TokenRequest::kHistoryAccess:
      return "HistoryAccess";
    case TokenRequest::kHistoryPage:
      return "HistoryPage";
  }
  return "";
}

class ChatTokensOnRedirects : public ChatTest,
                              public ::testing::WithParamInterface<std::tuple<TokenRequest, int>> {
};

TEST_P(ChatTokensOnRedirects, NeverReachAnotherHost) {
  const auto [request, status] = GetParam();
  fake::ChatScript chat;
  chat.history = {{{"chat", "Anna", "first"}}};
  (request == TokenRequest::kHistoryPage ? chat.historyRedirect : chat.accessRedirect) = status;
  service.addSpace(space(chat));
  auto client = newClient();
  const std::string token = "fake-chat-token-" + std::string(kSpace);
  Status sent;
  if (request == TokenRequest::kLiveAccess) {
    auto vars = getLiveChatTokens(*client, settings.endpoints, token);
    if (!vars) sent = fail(vars.error());
  } else {
    captureOutput([&] {
      sent = exportChat(*client, settings.endpoints, token, historyFileMaker(), console);
    });
  }
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().message(),
              HasSubstr("redirect to another host refused: the request carries credentials"));
  const auto requests = service.requests();
  ASSERT_FALSE(requests.empty());
  for (const fake::LoggedRequest& logged : requests) {
    EXPECT_TRUE(logged.header("Host")->starts_with("localhost:"))
        << logged.method << " " << logged.target << " reached " << *logged.header("Host");
  }
}

INSTANTIATE_TEST_SUITE_P(Redirects, ChatTokensOnRedirects,
                         ::testing::Combine(::testing::Values(TokenRequest::kLiveAccess,
                                                              TokenRequest::kHistoryAccess,
                                                              TokenRequest::kHistoryPage),
                                            ::testing::Values(301, 302, 307, 308)),
                         [](const auto& test) {
                           return tokenRequestName(std::get<0>(test.param)) +
                                  std::to_string(std::get<1>(test.param));
                         });

// An endpoint that would carry more than an address into the WebSocket handshake (a line break,
// a NUL, a space) is refused on one line before any connection is made.
struct EndpointCase {
  const char* name;
  std::string suffix;  // after the fake's "localhost:PORT"
  const char* why;
};

class InjectedEndpoint : public ChatTest, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(InjectedEndpoint, IsRefusedBeforeAnyConnection) {
  useCopyingFFmpeg();
  fake::ChatScript chat;
  chat.live = liveEvents();
  chat.endpointSuffix = GetParam().suffix;
  service.addSpace(space(chat));
  const std::string out = recordLive();
  const std::regex refused(R"(\[!\] Failed to get live chat tokens: the live chat endpoint )"
                           R"("localhost:\d+[^\n]*" is refused: )" +
                           std::string(GetParam().why) + "\n");
  EXPECT_TRUE(std::regex_search(out, refused)) << out;
  EXPECT_TRUE(service.chatConnections().empty());
  EXPECT_FALSE(std::filesystem::exists(liveChatFile()));
  EXPECT_THAT(out, HasSubstr("[+] Live recording saved to "));
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, InjectedEndpoint,
    ::testing::Values(EndpointCase{"HeaderAfterCrLf", "/ok/x HTTP/1.1\r\nX-Injected: yes\r\n",
                                   "it holds a space"},
                      EndpointCase{"BareCrLf", "/x\r\nX-Injected: yes", "it holds a line break"},
                      EndpointCase{"LineFeed", "\nX-Injected: yes", "it holds a line break"},
                      EndpointCase{"Nul", std::string("/a\0b", 4), "it holds a NUL byte"},
                      EndpointCase{"Space", "/a b", "it holds a space"},
                      EndpointCase{"UserInfo", "@evil.example", "it holds user info"}),
    [](const ::testing::TestParamInfo<EndpointCase>& test) { return test.param.name; });

// A failed chat access is asked again after the poll interval, then twice that, and so on: a
// Space shorter than the usual five seconds still gets its chat.
TEST_F(ChatTest, FailedAccessIsRetriedAtThePollInterval) {
  useCopyingFFmpeg();
  fake::ChatScript chat;
  chat.accessFailsFirst = 2;
  chat.live = liveEvents();
  chat.liveEnd = "close";
  chat.closeCode = 1001;
  service.addSpace(space(chat, /*segments=*/10));  // 3 s
  const std::string out = recordLive();
  EXPECT_THAT(out, HasSubstr("[!] Failed to get live chat tokens: "));
  EXPECT_THAT(out, HasSubstr("[+] Live chat capture started\n"));
  EXPECT_THAT(entriesOf(readFile(liveChatFile())), ::testing::ElementsAreArray(kLiveLines));
  EXPECT_EQ(service.requestsTo("/api/v2/accessChatPublic").size(), 4u) << out;  // 3 + history
}

// A TCP port that takes connections and never says a word: a TLS handshake with it waits.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  unsigned short port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

// A stop is no failure of the chat: Ctrl+C while the live chat connects says nothing about the
// chat, and Ctrl+C in the wait for the replay says that the history was not exported, and why.
TEST_F(ChatTest, StopWhileTheLiveChatConnectsIsNoChatError) {
  useCopyingFFmpeg();
  SilentListener silent;
  fake::ChatScript chat;
  chat.endpoint = fmt::format("localhost:{}", silent.port());
  service.addSpace(space(chat, /*segments=*/100));
  const std::string out = recordLiveStoppedAfter("[+] Live chat capture started\n");
  EXPECT_THAT(out, HasSubstr("[+] Partial recording saved to "));
  EXPECT_THAT(out, Not(HasSubstr("Live chat error")));
  EXPECT_THAT(out, Not(HasSubstr("dial")));
}

TEST_F(ChatTest, StopInTheReplayWaitSaysTheHistoryWasNotExported) {
  useCopyingFFmpeg();
  settings.replayWaitSec = 600;
  fake::ChatScript chat;
  chat.live = liveEvents();
  chat.liveEnd = "close";
  chat.history = {{{"chat", "Anna", "first"}}};
  service.addSpace(space(chat));
  const std::string out = recordLiveStoppedAfter("[+] Waiting for replay... (1/120)\n");
  EXPECT_THAT(out, HasSubstr("[+] Live recording saved to "));
  EXPECT_THAT(out, HasSubstr("[!] Chat history not exported: stopped\n"));
  EXPECT_THAT(out, Not(HasSubstr("Chat export failed")));
  EXPECT_THAT(out, Not(HasSubstr("No chat token")));
  EXPECT_TRUE(service.requestsTo("/chatapi/v1/history").empty());
}

// The live chat ends with the Space, before the wait for the replay: what it has to say (the
// messages it dropped) comes then, not after the history export.
TEST_F(ChatTest, LiveChatEndsWithTheSpaceAndSaysWhatItDroppedThen) {
  useCopyingFFmpeg();
  fake::ChatScript chat;
  chat.live = {{"chat", "Anna", "hello"},
               {.kind = "oversized", .name = "Eve", .text = "big", .bytes = 100 * 1024}};
  chat.liveEnd = "quiet";  // the chat service would hold the connection open for ever
  chat.history = {{{"chat", "Anna", "first"}}};
  service.addSpace(space(chat, /*segments=*/10));
  const std::string out = recordLive();
  const std::size_t dropped = out.find("[!] Live chat dropped 1 message larger than 64 KB\n");
  ASSERT_NE(dropped, std::string::npos) << out;
  EXPECT_LT(dropped, out.find("[+] Waiting for replay")) << out;
  EXPECT_LT(out.find("[+] Live recording saved to "), dropped) << out;
  EXPECT_THAT(out, Not(HasSubstr("no chat message for"))) << out;
  EXPECT_EQ(readFile(historyFile()), "Anna: first\n");
}

// On a filling disk the live chat stops first, keeping its reserve of free space for the audio,
// with one line; what it wrote stays.
TEST_F(ChatTest, LiveChatStopsAtTheDiskReserve) {
  fake::ChatScript chat;
  chat.liveFloodSeconds = 30;  // ends early: the client leaves at the reserve
  chat.liveEnd = "close";
  service.addSpace(space(chat));
  // A 100 GB disk whose free space shrinks by what the chat writes, from 256 MB + 200 KB.
  const std::uint64_t start = kChatDiskReserve + 200 * 1024;
  std::string out;
  auto end = listen(
      [&](LiveChatLimits& limits) {
        limits.diskSpace = [&](const std::string& folder) -> std::optional<DiskSpace> {
          EXPECT_EQ(folder, workDir.string());
          const std::uint64_t written = std::filesystem::file_size(liveChatFile());
          return DiskSpace{.capacity = std::uint64_t{100} << 30, .available = start - written};
        };
      },
      &out);
  EXPECT_EQ(out, "[!] Live chat capture stopped: the disk of " + workDir.string() +
                     " has less than 256 MB free, which is kept for the audio\n");
  // The free space is read again after every 64 KB written: the chat writes at most that much
  // into the reserve.
  const std::uint64_t written = std::filesystem::file_size(liveChatFile());
  EXPECT_GT(written, 200u * 1024 - kChatFileLineMaxBytes);
  EXPECT_LE(written, 200u * 1024 + kChatDiskCheckBytes + kChatFileLineMaxBytes);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->normal);
}

// The whole recording with --with-chat, in the documented forms and in each form the service
// uses today.
struct FormCase {
  const char* name;
  std::function<void(fake::ChatScript&)> form;
  const char* path;  // where the live chat was spoken
};

class ChatForms : public ChatTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ChatForms, RecordingSavesLiveChatAndHistory) {
  useCopyingFFmpeg();
  fake::ChatScript chat;
  chat.live = liveEvents();
  chat.liveEnd = "close";
  chat.closeCode = 1001;
  chat.history = {{{"chat", "Anna", "first"}, {"join", "Bo", ""}},
                  {{"raw", "", "[1]"}},
                  {{"heart", "Bo", "<3"}, {"chat", "Cy", "last"}}};
  GetParam().form(chat);
  service.addSpace(space(chat));
  const std::string out = recordLive();

  ASSERT_TRUE(service.waitForChatConnectionsEnded(service.chatConnections().size(), kWaitSeconds));
  EXPECT_THAT(entriesOf(readFile(liveChatFile())), ::testing::ElementsAreArray(kLiveLines));
  const auto connections = service.chatConnections();
  ASSERT_FALSE(connections.empty());
  EXPECT_EQ(connections.back().path, GetParam().path);
  EXPECT_TRUE(connections.back().framesAccepted);
  EXPECT_EQ(readFile(historyFile()), "Anna: first\n* Bo joined\nBo: <3\nCy: last\n");
  EXPECT_THAT(out, HasSubstr("[+] Live chat capture started\n"));
  EXPECT_THAT(out, HasSubstr("[+] Exporting chat...\n[+] Chat exported to " +
                             historyFile().string() + " (4 messages)\n"));
  std::string audio;
  for (int i = 0; i < 4; ++i) audio += service.chunkBytes(kSpace, i).substr(73);
  EXPECT_EQ(readFile(output()), audio);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ChatForms,
    ::testing::Values(
        FormCase{"Documented", [](fake::ChatScript&) {}, "/chatapi/v1/live"},
        FormCase{"TokenOnlyAtTopLevel", [](fake::ChatScript& c) { c.tokenOnlyAtTopLevel = true; },
                 "/chatapi/v1/live"},
        FormCase{"ParticipantIndexAsNumber", [](fake::ChatScript& c) { c.numbersInAccess = true; },
                 "/chatapi/v1/live"},
        FormCase{"EndpointWithHttps", [](fake::ChatScript& c) { c.endpointScheme = "https://"; },
                 "/chatapi/v1/live"},
        FormCase{"EndpointWithWss", [](fake::ChatScript& c) { c.endpointScheme = "wss://"; },
                 "/chatapi/v1/live"},
        FormCase{"ChatnowOnly", [](fake::ChatScript& c) { c.chatnowOnly = true; },
                 "/chatapi/v1/chatnow"},
        FormCase{"NumericTypes", [](fake::ChatScript& c) { c.numericTypes = true; },
                 "/chatapi/v1/live"},
        FormCase{"AllOfToday",
                 [](fake::ChatScript& c) {
                   c.tokenOnlyAtTopLevel = c.numbersInAccess = c.chatnowOnly = c.numericTypes =
                       true;
                   c.endpointScheme = "https://";
                 },
                 "/chatapi/v1/chatnow"}),
    [](const ::testing::TestParamInfo<FormCase>& test) { return test.param.name; });

// What is already beside the output stays as it is: the chat history and the sidecar take fresh
// names, and the live chat file is never written through a link.
TEST_F(ChatTest, FilesBesideTheOutputNeverReplaceWhatIsThere) {
  useCopyingFFmpeg();
  fake::ChatScript chat;
  chat.live = liveEvents();
  chat.liveEnd = "close";
  chat.closeCode = 1000;
  chat.history = {{{"chat", "Anna", "first"}}};
  service.addSpace(space(chat));
  std::ofstream(historyFile()) << "my notes\n";
  std::ofstream(workDir / "Talk.m4a.json") << "an older sidecar\n";
  std::ofstream(workDir / "target.txt") << "somebody else's file\n";
  std::filesystem::create_symlink(workDir / "target.txt", liveChatFile());
  settings.spaceURL = std::string("https://x.com/i/spaces/") + kSpace;
  settings.outputFile = output().string();
  const std::string out = captureOutput([&] { (void)runRecordCommand(settings, console); });

  EXPECT_EQ(readFile(historyFile()), "my notes\n");
  EXPECT_EQ(readFile(workDir / "Talk.m4a.json"), "an older sidecar\n");
  EXPECT_EQ(readFile(workDir / "target.txt"), "somebody else's file\n");
  EXPECT_THAT(out, HasSubstr("[!] Live chat error: failed to open chat file: open " +
                             liveChatFile().string() + ": "));
  const auto histories = filesLike(workDir, "Talk_", ".txt");
  ASSERT_EQ(histories.size(), 2u) << out;  // the live chat file's link and the fresh history
  const std::string fresh =
      (workDir / (histories[0] == "Talk_live_chat.txt" ? histories[1] : histories[0])).string();
  EXPECT_EQ(readFile(fresh), "Anna: first\n");
  EXPECT_THAT(out, HasSubstr("[*] File exists, using: " + fresh + "\n[+] Chat exported to " +
                             fresh + " (1 messages)\n"));
  // The sidecar's name still starts with the recording's whole name.
  const auto sidecars = filesLike(workDir, "Talk.m4a.2", ".json");
  ASSERT_EQ(sidecars.size(), 1u) << out;
  EXPECT_TRUE(std::regex_match(sidecars[0], std::regex(R"(Talk\.m4a\.\d{8}-\d{6}\.json)")))
      << sidecars[0];
  EXPECT_THAT(out, HasSubstr("[*] File exists, using: " + (workDir / sidecars[0]).string()));
  EXPECT_THAT(readFile(workDir / sidecars[0]), HasSubstr("\"metadata\""));
}

TEST_F(ChatTest, HistoryUnavailableAtOnceGivesAnEmptyFile) {
  fake::ChatScript chat;
  chat.historyEnds503 = true;  // no pages: the first request gets 503
  chat.liveEnd = "close";
  chat.closeCode = 1001;
  service.addSpace(space(chat));
  useCopyingFFmpeg();
  const std::string out = recordLive();
  EXPECT_THAT(out, HasSubstr("[+] Chat exported to " + historyFile().string() + " (0 messages)\n"));
  EXPECT_TRUE(std::filesystem::exists(historyFile()));
  EXPECT_EQ(readFile(historyFile()), "");
  EXPECT_EQ(service.requestsTo("/chatapi/v1/history").size(), 1u);
}

// A chat service that fails in any way costs the chat, never the audio.
struct BadCase {
  const char* name;
  std::function<void(fake::ChatScript&)> bad;
  const char* reported;
};

class BadChatService : public ChatTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadChatService, IsReportedOnOneLineAndTheAudioIsRecordedAsWithout) {
  useCopyingFFmpeg();
  fake::ChatScript chat;
  GetParam().bad(chat);
  service.addSpace(space(chat));
  const std::string out = recordLive();
  std::string audio;
  for (int i = 0; i < 4; ++i) audio += service.chunkBytes(kSpace, i).substr(73);
  EXPECT_EQ(readFile(output()), audio);
  EXPECT_THAT(out, HasSubstr(GetParam().reported));
  EXPECT_THAT(out, HasSubstr("[+] Live recording saved to "));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BadChatService,
    ::testing::Values(
        BadCase{"AccessDown", [](fake::ChatScript& c) { c.access = "down"; },
                "[!] Chat export failed: failed to get chat tokens: "},
        BadCase{"AccessHtml", [](fake::ChatScript& c) { c.access = "html"; },
                "[!] Failed to get live chat tokens: "},
        BadCase{"AccessWrongShape", [](fake::ChatScript& c) { c.access = "wrongShape"; },
                "[!] Failed to get live chat tokens: json: cannot decode object into field "
                "\"endpoint\" of type string\n"},
        BadCase{"ClosesAtOnce",
                [](fake::ChatScript& c) {
                  c.liveEnd = "close";
                  c.closeCode = 1011;
                },
                "[+] Live chat capture started\n"}),
    [](const ::testing::TestParamInfo<BadCase>& test) { return test.param.name; });

}  // namespace
}  // namespace tarnwick::integration
