// Saving a Space's chat against the fake chat service: the live chat over WSS while recording,
// the history after the replay wait, in the documented forms and the service's forms of today.
#include <gmock/gmock.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/settings.h"
#include "chat/chat_export.h"
#include "chat/live_chat.h"
#include "integration/fixture.h"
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

const char* const kLiveLines[] = {"* Anna joined", "Anna: hello", "Bo: <3",
                                  "Bo: two",       "lines",       "* Anna left"};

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

  std::filesystem::path output() const { return workDir / "Talk.m4a"; }
  std::filesystem::path liveChatFile() const { return workDir / "Talk_live_chat.txt"; }
  std::filesystem::path historyFile() const { return workDir / "Talk.txt"; }
};

// The listener on its own, so that what it prints when the connection ends can be seen whole.
struct EndCase {
  const char* name;
  std::string end;
  int code;
  std::string reason;
  std::string printed;
  int closeAnswer;  // the client's answer to the close frame
};

class LiveChatEnd : public ChatTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LiveChatEnd, PrintsExactlyTheCloseTextOrNothing) {
  const EndCase& c = GetParam();
  fake::ChatScript chat;
  chat.live = liveEvents();
  chat.liveEnd = c.end;
  chat.closeCode = c.code;
  chat.closeReason = c.reason;
  service.addSpace(space(chat));
  auto client = newClient();
  auto vars =
      getLiveChatTokens(*client, settings.endpoints, "fake-chat-token-" + std::string(kSpace));
  ASSERT_TRUE(vars) << vars.error().message();

  LiveChatLimits limits;
  limits.caBundle = service.caFile();
  limits.quiet = std::chrono::milliseconds(500);
  std::stop_source done;
  Status listened;
  const std::string out = captureOutput(
      [&] { listened = listenLiveChat(*vars, liveChatFile().string(), done.get_token(), limits); });
  ASSERT_TRUE(listened) << listened.error().message();
  EXPECT_EQ(out, c.printed);
  EXPECT_THAT(entriesOf(readFile(liveChatFile())), ::testing::ElementsAreArray(kLiveLines));
  ASSERT_TRUE(service.waitForChatConnectionsEnded(1, kWaitSeconds));
  const auto connections = service.chatConnections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_TRUE(connections[0].framesAccepted);
  EXPECT_TRUE(connections[0].pongMatched);
  EXPECT_EQ(connections[0].closeAnswer, c.closeAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LiveChatEnd,
    ::testing::Values(
        EndCase{"Normal", "close", 1000, "",
                "[!] WebSocket error: websocket: close 1000 (normal)\n", 1000},
        EndCase{"GoingAway", "close", 1001, "bye", "", 1001},
        EndCase{"PolicyWithReason", "close", 1008, "no bots",
                "[!] WebSocket error: websocket: close 1008 (policy violation): no bots\n", 1008},
        EndCase{"InternalError", "close", 1011, "",
                "[!] WebSocket error: websocket: close 1011 (internal server error)\n", 1011},
        EndCase{"NoStatus", "closeNoStatus", 0, "",
                "[!] WebSocket error: websocket: close 1005 (no status)\n", 1000},
        EndCase{"Dropped", "drop", 0, "", "", 0},
        EndCase{"QuietDespitePings", "quiet", 0, "", "", 0}),
    [](const ::testing::TestParamInfo<EndCase>& test) { return test.param.name; });

TEST_F(ChatTest, ExistingLiveChatFileIsAppendedTo) {
  fake::ChatScript chat;
  chat.live = {{"chat", "Anna", "again"}};
  chat.liveEnd = "close";
  chat.closeCode = 1001;
  service.addSpace(space(chat));
  std::ofstream(liveChatFile()) << "[10:00:00] earlier\n";
  auto client = newClient();
  auto vars =
      getLiveChatTokens(*client, settings.endpoints, "fake-chat-token-" + std::string(kSpace));
  ASSERT_TRUE(vars);
  LiveChatLimits limits;
  limits.caBundle = service.caFile();
  std::stop_source done;
  ASSERT_TRUE(listenLiveChat(*vars, liveChatFile().string(), done.get_token(), limits));
  EXPECT_THAT(entriesOf(readFile(liveChatFile())),
              ::testing::ElementsAre("earlier", "Anna: again"));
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
                "[!] Chat export failed: failed to get chat tokens: json: cannot decode object "
                "into field \"endpoint\" of type string\n"},
        BadCase{"ClosesAtOnce",
                [](fake::ChatScript& c) {
                  c.liveEnd = "close";
                  c.closeCode = 1011;
                },
                "[+] Live chat capture started\n"}),
    [](const ::testing::TestParamInfo<BadCase>& test) { return test.param.name; });

}  // namespace
}  // namespace tarnwick::integration
