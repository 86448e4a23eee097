/*
 * Runs the chat history export against scripted HTTP answers and checks what it leaves behind: the
 * file's text, the console output and the requests sent. A test scripts the access answer and the
 * history pages, starts the export through run() or directly, then reads the status, chatText()
 * and historyBodies(). Cases inside one test share the console and the folder, so looping tests
 * swap the client through freshClient() or use a local one, and cases that make a file first
 * remove the earlier one.
 */
#include "chat/chat_export.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/scripted_http_client.h"
#include "testing/string_console.h"
#include "testing/temp_workspace.h"

namespace tarnwick {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// The history address and the live address differ, so an export that asked the wrong one would not
// match the expected URLs. The token "rt" must come back in the bodies of the history requests.
constexpr const char* kAccess =
    R"({"replay_endpoint":"https://chat.example","replay_access_token":"rt",)"
    R"("participant_index":3,"endpoint":"https://live.example"})";

// Builds the three layers of an event: the body is dumped to text inside the payload, and the
// payload is dumped to text inside the event. chat("A", "one") ends up in the file as "A: one".
std::string chat(const std::string& name, const std::string& text) {
  const Json body = {{"type", "Chat"}, {"body", text}};
  const Json payload = {{"sender", {{"display_name", name}}}, {"body", body.dump()}};
  return Json{{"kind", 1}, {"payload", payload.dump()}}.dump();
}

// Pastes the messages in as they are, so a test can put any JSON value among them, such as a bare
// string. The cursor is not escaped and must hold no quotes or backslashes. page({}, "c1") gives
// {"messages":[],"cursor":"c1"}.
std::string page(const std::vector<std::string>& messages, const std::string& cursor) {
  std::string list;
  for (const std::string& m : messages) list += (list.empty() ? "" : ",") + m;
  return R"({"messages":[)" + list + R"(],"cursor":")" + cursor + R"("})";
}

class ChatExport : public ::testing::Test {
 protected:
  ChatExport() {
    endpoints.chatAccessHost = "access.example";
    freshClient();
  }

  // Replacing the whole client drops its record of sent requests together with its scripted
  // answers, so counts start from zero. Call it before historyAnswers(), whose script it would
  // otherwise discard.
  void freshClient() {
    client = testing::ScriptedHttpClient();
    client.on("access.example/api/v2/accessChatPublic", 200, kAccess);
  }

  ServiceEndpoints endpoints;

  // Pages answered in order, one per history request.
  void historyAnswers(std::vector<std::pair<long, std::string>> answers) {
    client.on("chat.example/chatapi/v1/history",
              [answers, n = std::size_t{0}](const HttpRequest&) mutable -> Result<HttpResponse> {
                // Running past the script is an error, not a repeat of the last page, so an export
                // that asks once too often ends with a failed status. The counter n lives in the
                // lambda and moves on by one per request.
                if (n >= answers.size()) return fail("no more pages scripted");
                auto [status, body] = answers[n++];
                return HttpResponse{status, body};
              });
  }

  // Returns the console output and, when `result` is given, stores the status there. The token
  // holds <, & and > so that the access request shows how they are escaped.
  std::string run(Status* result = nullptr, const ChatExportLimits& limits = {}) {
    std::filesystem::remove(chatFile());  // each export makes its file anew
    Status status = exportChat(client, endpoints, "tok<&>", historyFile(), console, limits);
    if (result != nullptr) *result = status;
    return console.take();
  }

  // Makes the history file new at chatFile(), as a recording makes it beside itself.
  ChatHistoryFileMaker historyFile() const {
    // The path is captured by value, so the maker does not refer back to the fixture when the
    // export calls it later.
    return [path = chatFile()]() -> Result<platform::NamedFile> {
      platform::NamedFile made{
          .file = std::unique_ptr<std::FILE, platform::FileCloser>(platform::openNewFile(path)),
          .path = path};
      if (!made.file) return fail("open " + path + ": taken");
      return made;
    };
  }
  std::string chatFile() const { return (workspace_.dir / "talk.txt").string(); }
  std::string chatText() const {
    // Binary mode keeps line feeds as they were written, so texts compare byte for byte. A file
    // that does not exist also reads as "", so tests that care about its absence ask the file
    // system.
    std::ifstream in(chatFile(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The access request is left out by its URL, so the size of the result is the number of pages
  // asked for.
  std::vector<Json> historyBodies() const {
    std::vector<Json> bodies;
    for (const HttpRequest& r : client.sent) {
      if (r.url.find("/history") != std::string::npos) bodies.push_back(Json::parse(r.body));
    }
    return bodies;
  }

  testing::ScriptedHttpClient client;
  testing::StringConsole console;

 private:
  testing::TempWorkspace workspace_;
};

TEST_F(ChatExport, FollowsCursorsAndWritesEveryLineInOrder) {
  // Five messages arrive but three lines are written: {"kind":9} has no payload and "skipped" is
  // no object. The second page gives no line at all, yet its cursor "c2" is followed, because only
  // a page without messages ends the history early. The empty cursor of the third page ends it
  // without a fourth request.
  historyAnswers({{200, page({chat("A", "one"), R"({"kind":9})", chat("B", "two\nlines")}, "c1")},
                  {200, page({R"("skipped")"}, "c2")},
                  {200, page({chat("C", "three")}, "")}});
  const std::string out = run();
  EXPECT_EQ(chatText(), "A: one\nB: two\\x0Alines\nC: three\n");
  EXPECT_EQ(out, "[+] Exporting chat...\n[+] Chat exported to " + chatFile() + " (3 messages)\n");

  const auto bodies = historyBodies();
  ASSERT_EQ(bodies.size(), 3u);
  // The first request leaves the cursor key out and does not send it empty.
  EXPECT_EQ(client.sent[1].body, R"({"access_token":"rt","limit":100})");
  EXPECT_EQ(client.sent[2].body, R"({"access_token":"rt","cursor":"c1","limit":100})");
  EXPECT_EQ(bodies[2]["cursor"], "c2");
  for (const HttpRequest& r : client.sent) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.timeout, std::chrono::seconds(10));
    EXPECT_EQ(r.header("Authorization"), "");
  }
  EXPECT_EQ(client.sent[0].url, "https://access.example/api/v2/accessChatPublic");
  EXPECT_EQ(client.sent[0].body, R"({"chat_token":"tok\u003c\u0026\u003e"})");
  EXPECT_EQ(client.sent[1].url, "https://chat.example/chatapi/v1/history");
}

TEST_F(ChatExport, EndsOnServiceUnavailableOrAnEmptyPage) {
  // The third case offers the cursor "c1" with no messages, and it is not followed: one request.
  // The fourth answers 500 with a JSON object that has no messages, which counts as an empty page
  // and not as a failure.
  struct Case {
    std::vector<std::pair<long, std::string>> answers;
    std::string text;
    std::size_t requests;
  } cases[] = {
      {{{503, "<html>"}}, "", 1},
      {{{200, page({chat("A", "one")}, "c1")}, {503, ""}}, "A: one\n", 2},
      {{{200, page({}, "c1")}}, "", 1},
      {{{500, R"({"error":"busy"})"}}, "", 1},
  };
  for (const Case& c : cases) {
    freshClient();
    historyAnswers(c.answers);
    Status status;
    const std::string out = run(&status);
    EXPECT_TRUE(status);
    EXPECT_EQ(chatText(), c.text);
    EXPECT_EQ(historyBodies().size(), c.requests);
    EXPECT_THAT(out, HasSubstr(" (" + std::to_string(c.text.empty() ? 0 : 1) + " messages)\n"));
  }
}

TEST_F(ChatExport, FailuresKeepWhatWasWrittenAndSayWhy) {
  // The second page fails after the first was written, so the line "A: one" must already be in the
  // file and the closing summary must not be printed.
  historyAnswers({{200, page({chat("A", "one")}, "c1")}, {200, "<html>oops</html>"}});
  Status status;
  const std::string out = run(&status);
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), ::testing::StartsWith("failed to get chat data: "));
  EXPECT_EQ(chatText(), "A: one\n");
  EXPECT_THAT(out, Not(HasSubstr("Chat exported")));
}

// A stop is said as a stop: before the export, or during its access request, the history is
// not exported; during the pages, what was written stays and the export is cut short there.
TEST_F(ChatExport, StopIsSaidAsAStop) {
  struct Case {
    const char* name;
    bool stoppedBefore;
    bool stopsAtAccess;
    std::string printed;
  } cases[] = {
      {"BeforeTheExport", true, false, "[!] Chat history not exported: stopped\n"},
      {"DuringTheAccess", false, true,
       "[+] Exporting chat...\n[!] Chat history not exported: stopped\n"},
      {"DuringThePages", false, false,
       "[+] Exporting chat...\n[!] Chat history cut short: stopped\n[+] Chat exported to " +
           chatFile() + " (1 messages)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(chatFile());
    std::stop_source stop;
    if (c.stoppedBefore) stop.request_stop();
    // A transfer cut short by the stop fails, as the real client's do.
    const auto stopHere = [&stop](const HttpRequest& request) -> Result<HttpResponse> {
      // The stop is requested before the failure is returned, so the export sees a failed request
      // and a stopped token together and has to report the stop, not the error.
      stop.request_stop();
      return fail("post \"" + request.url + "\": stopped");
    };
    testing::ScriptedHttpClient stopped;
    if (c.stopsAtAccess) {
      stopped.on("accessChatPublic", stopHere);
    } else {
      stopped.on("accessChatPublic", 200, kAccess);
    }
    // The first page succeeds and hands out "c1"; the request for the second page is the one that
    // gets stopped, so one line is in the file by then.
    stopped.on("chat.example/chatapi/v1/history",
               [&, n = 0](const HttpRequest& request) mutable -> Result<HttpResponse> {
                 if (n++ == 0) return HttpResponse{200, page({chat("A", "one")}, "c1")};
                 return stopHere(request);
               });
    exportChatWhenOffered(stopped, endpoints, "t", historyFile(), console, stop.get_token());
    EXPECT_EQ(console.take(), c.printed);
    // The file is made only after the access request has succeeded, so it exists in the third case
    // alone.
    EXPECT_EQ(std::filesystem::exists(chatFile()), !c.stoppedBefore && !c.stopsAtAccess);
  }
}

TEST_F(ChatExport, AnswerThatIsNoJsonIsSaidAsWhatItIs) {
  testing::ScriptedHttpClient html;
  html.on("accessChatPublic", 502, "<html><body>Bad Gateway</body></html>");
  Status status = exportChat(html, endpoints, "t", historyFile(), console);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "failed to get chat tokens: the chat service answered with an HTML page, not JSON "
            "(HTTP 502)");
  freshClient();
  // Access works here, so the empty body is met by the page request and the message names chat
  // data, not chat tokens.
  historyAnswers({{200, ""}});
  status = Status();
  (void)run(&status);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "failed to get chat data: the chat service answered with an empty body, not JSON "
            "(HTTP 200)");
}

TEST_F(ChatExport, AccessFailureCreatesNoFile) {
  // Three kinds of bad answer under HTTP 200: text that is no JSON, an address of the wrong type,
  // and JSON that is no object.
  for (const char* body : {"<html>", R"({"replay_endpoint":["x"]})", "[1]"}) {
    testing::ScriptedHttpClient broken;
    broken.on("accessChatPublic", 200, body);
    Status status = exportChat(broken, endpoints, "t", historyFile(), console);
    ASSERT_FALSE(status) << body;
    EXPECT_THAT(status.error().message(), ::testing::StartsWith("failed to get chat tokens: "));
    // The added prefix must wrap the underlying error and not replace it.
    EXPECT_NE(status.error().cause(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(chatFile())) << body;
  }
}

TEST_F(ChatExport, WhenOfferedReportsAMissingTokenOrAFailureOnOneLine) {
  // Nothing is scripted on this client, so a request fails. The first call has no token and prints
  // only its own line; the second gets as far as the access request.
  testing::ScriptedHttpClient down;
  exportChatWhenOffered(down, endpoints, "", historyFile(), console);
  exportChatWhenOffered(down, endpoints, "t", historyFile(), console);
  EXPECT_EQ(console.text(),
            "[!] No chat token available, skipping chat export\n"
            "[+] Exporting chat...\n"
            "[!] Chat export failed: failed to get chat tokens: no scripted answer for "
            "https://access.example/api/v2/accessChatPublic\n");
}

// A history that never ends stops at the first limit it meets, keeps what it wrote, and says
// why on one line before the summary.
TEST_F(ChatExport, HistoryWithoutEndIsCutShortAtItsFirstLimit) {
  // `pages` counts the requests and `lines` what reached the file. With "same", the second page
  // repeats the cursor, but its line is still written: 2 and 2. A time limit of 0 still lets one
  // page through. With a cap of 12, two lines take 10 bytes and a third would make 15, so the
  // third page is fetched but its line is dropped.
  struct Case {
    const char* name;
    ChatExportLimits limits;
    std::vector<std::string> cursors;  // handed out in turn, the last one forever after
    std::size_t pages;
    int lines;
    std::string why;
  } cases[] = {
      {"NewCursorEveryPage", {.pages = 5}, {}, 5, 5, "stopped after 5 pages, the limit"},
      {"SameCursorAgain",
       {},
       {"same"},
       2,
       2,
       "the chat service handed out a cursor it had given before"},
      {"EarlierCursorAgain",
       {},
       {"c1", "c2", "c1"},
       3,
       3,
       "the chat service handed out a cursor it had given before"},
      {"TimeLimit",
       {.time = std::chrono::milliseconds(0)},
       {},
       1,
       1,
       "stopped after 0 s, the limit"},
      // "A: <n>\n" takes 5 bytes: the third line would pass the cap.
      {"FileCap", {.fileBytes = 12}, {}, 3, 2, "the chat file reached its cap of 12 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshClient();
    client.on("chat.example/chatapi/v1/history",
              [&c, n = std::size_t{0}](const HttpRequest&) mutable -> Result<HttpResponse> {
                // Without listed cursors the pages hand out c1, c2, c3 and so on. Otherwise the
                // index stops at the last entry. The cursor is worked out before n++ below numbers
                // the message.
                const std::string cursor = c.cursors.empty()
                                               ? "c" + std::to_string(n + 1)
                                               : c.cursors[std::min(n, c.cursors.size() - 1)];
                return HttpResponse{200, page({chat("A", std::to_string(n++))}, cursor)};
              });
    Status status;
    const std::string out = run(&status, c.limits);
    // Being cut short is a success; only the console line tells of it.
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(historyBodies().size(), c.pages);
    std::string text;
    for (int i = 0; i < c.lines; ++i) text += fmt::format("A: {}\n", i);
    EXPECT_EQ(chatText(), text);
    EXPECT_EQ(out, fmt::format("[+] Exporting chat...\n[!] Chat history cut short: {}\n"
                               "[+] Chat exported to {} ({} messages)\n",
                               c.why, chatFile(), c.lines));
  }
}

TEST_F(ChatExport, HistoryAddressOtherThanHttpsIsRefusedBeforeTheTokenGoesOut) {
  // Besides other schemes, an address with no scheme and an empty one are refused too. The history
  // request would carry the access token in its body, so the check has to come before it.
  for (const char* endpoint : {"http://chat.example", "ftp://chat.example", "chat.example", ""}) {
    SCOPED_TRACE(endpoint);
    testing::ScriptedHttpClient plain;
    plain.on("accessChatPublic", 200,
             Json{{"replay_endpoint", endpoint}, {"replay_access_token", "rt"}}.dump());
    Status status = exportChat(plain, endpoints, "t", historyFile(), console);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(),
              fmt::format("failed to get chat tokens: the chat history address is not https: "
                          "\"{}\"",
                          endpoint));
    EXPECT_EQ(plain.sent.size(), 1u);  // the access request alone
    EXPECT_FALSE(std::filesystem::exists(chatFile()));
  }
}

}  // namespace
}  // namespace tarnwick
