/*
 * Checks how the live chat turns what the chat service answers into an address to connect to, and
 * how it words a close of the connection. The first tests call the text, address and decoding
 * helpers directly with tables of input. The later ones go through getLiveChatTokens, with a
 * scripted HTTP client that gives the prepared answer to the access request, so the decoding and
 * the endpoint check run together and no network is needed.
 */
#include "chat/live_chat.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/scripted_http_client.h"

namespace tarnwick {
namespace {

// The number is printed for every code here, a name in brackets for those that have one, and the
// reason after a colon if it is not empty. So 4000 with "custom" gives "close 4000: custom", while
// 3000 without a reason ends at the number.
TEST(CloseErrorText, NamesKnownCodesAndAddsTheReason) {
  struct Case {
    int code;
    const char* reason;
    const char* text;
  } cases[] = {
      {1000, "", "websocket: close 1000 (normal)"},
      {1008, "no bots", "websocket: close 1008 (policy violation): no bots"},
      {1005, "", "websocket: close 1005 (no status)"},
      {1011, "", "websocket: close 1011 (internal server error)"},
      {1015, "", "websocket: close 1015 (TLS handshake error)"},
      {4000, "custom", "websocket: close 4000: custom"},
      {3000, "", "websocket: close 3000"},
  };
  for (const Case& c : cases) EXPECT_EQ(closeErrorText(c.code, c.reason), c.text) << c.code;
}

// The host keeps its port, and a path in the endpoint stays in front of the chat's own: "/base"
// gives "/base/chatapi/v1/live". A lone "/" at the end adds nothing, so no double slash appears.
TEST(LiveChatAddress, PutsTheEndpointHostUnderWss) {
  struct Case {
    const char* endpoint;
    const char* authority;
    const char* target;
  } cases[] = {
      {"chat.example:8443", "chat.example:8443", "/chatapi/v1/live"},
      {"https://chat.example", "chat.example", "/chatapi/v1/live"},
      {"wss://chat.example/", "chat.example", "/chatapi/v1/live"},
      {"https://chat.example/base", "chat.example", "/base/chatapi/v1/live"},
  };
  for (const Case& c : cases) {
    auto server = liveChatServer(c.endpoint);
    // Has to end the test here, as the next line reads the parsed server.
    ASSERT_TRUE(server) << c.endpoint << ": " << server.error().message();
    const UrlParts address = liveChatAddress(*server, "live");
    EXPECT_EQ(address.scheme, "wss") << c.endpoint;
    EXPECT_EQ(address.authority, c.authority) << c.endpoint;
    EXPECT_EQ(address.target, c.target) << c.endpoint;
  }
}

// A number keeps the text it was sent with, so 1.50 stays "1.50" and does not become "1.5". A null
// field reads as empty, an unknown field of whatever type is passed over, and so is text after the
// closing brace.
TEST(LiveChatVarsDecoding, TakesNumbersAsTheirTextAndRejectsOtherTypes) {
  auto vars = decodeLiveChatVars(
      R"({"endpoint":"e","access_token":"a","auth_token":null,"participant_index":12,)"
      R"("room_id":1.50,"extra":[1]} trailing)");
  ASSERT_TRUE(vars) << vars.error().message();
  EXPECT_EQ(vars->endpoint, "e");
  EXPECT_EQ(vars->accessToken, "a");
  EXPECT_EQ(vars->authToken, "");
  EXPECT_EQ(vars->participantIndex, "12");
  EXPECT_EQ(vars->roomID, "1.50");
  // A boolean or an object in a text field, a body that is no JSON and a list at the top are all
  // refused.
  for (const char* body : {R"({"endpoint":true})", R"({"room_id":{}})", "<html>", "[]"}) {
    EXPECT_FALSE(decodeLiveChatVars(body)) << body;
  }
  // A bare null decodes as an answer with nothing set. The decoder lets the empty endpoint
  // through; getLiveChatTokens is what refuses it, as a test below shows.
  auto empty = decodeLiveChatVars("null");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->endpoint, "");
}

// The live chat's tokens go out only over TLS: a bare host (put under wss://), or an https or
// wss address.
TEST(LiveChatTokens, EndpointMustLeadToTls) {
  struct Case {
    const char* endpoint;
    bool taken;
  } cases[] = {
      {"chat.example:8443", true},    {"https://chat.example", true}, {"wss://chat.example", true},
      {"http://chat.example", false}, {"ws://chat.example", false},   {"ftp://chat.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    testing::ScriptedHttpClient client;
    client.on("accessChatPublic", 200,
              nlohmann::json{{"endpoint", c.endpoint}, {"access_token", "a"}}.dump());
    auto vars = getLiveChatTokens(client, ServiceEndpoints{}, "t");
    ASSERT_EQ(vars.has_value(), c.taken);
    if (c.taken) {
      // The endpoint stays as the service wrote it, while the host is taken from the parsed
      // address: "chat.example:8443" gives "chat.example" without the port.
      EXPECT_EQ(vars->endpoint, c.endpoint);
      EXPECT_EQ(vars->server.host, "chat.example");
    } else {
      EXPECT_EQ(vars.error().message(),
                fmt::format("the live chat endpoint is not https or wss: \"{}\"", c.endpoint));
    }
  }
}

// The endpoint goes into the WebSocket handshake: anything it could carry there besides an
// address is refused, saying why, before any connection.
TEST(LiveChatTokens, EndpointThatCouldCarryMoreThanAnAddressIsRefused) {
  struct Case {
    // A std::string built with its length, since a plain literal would end at the NUL byte and
    // leave the acceptable "chat.example". The 18 counts 12 characters before the NUL, the NUL
    // itself and 5 after it. The expected message carries the same byte and is built the same way.
    std::string endpoint;
    std::string error;
  } cases[] = {
      {"localhost:1/ok/x HTTP/1.1\r\nX-Injected: yes\r\n",
       "the live chat endpoint \"localhost:1/ok/x HTTP/1.1\r\nX-Injected: yes\r\n\" is refused: "
       "it holds a space"},
      {"https://chat.example\r\nX: y",
       "the live chat endpoint \"https://chat.example\r\nX: y\" is "
       "refused: it holds a line break"},
      {std::string("chat.example\0.evil", 18), "the live chat endpoint \"" +
                                                   std::string("chat.example\0.evil", 18) +
                                                   "\" is refused: it holds a NUL byte"},
      {"wss://chat.example/a?b",
       "the live chat endpoint \"wss://chat.example/a?b\" is refused: it "
       "holds a query"},
      {"", "the chat service named no live chat endpoint"},
  };
  for (const Case& c : cases) {
    testing::ScriptedHttpClient client;
    client.on("accessChatPublic", 200,
              nlohmann::json{{"endpoint", c.endpoint}, {"access_token", "a"}}.dump());
    auto vars = getLiveChatTokens(client, ServiceEndpoints{}, "t");
    ASSERT_FALSE(vars) << c.endpoint;
    EXPECT_EQ(vars.error().message(), c.error);
  }
}

// An answer that is no JSON is said as what it is, with its status, not in the parser's words.
TEST(LiveChatTokens, AnswerThatIsNoJsonIsSaidAsWhatItIs) {
  testing::ScriptedHttpClient client;
  // The status is 200, so only the body can tell that this is no usable answer.
  client.on("accessChatPublic", 200, "<!DOCTYPE html>\n<html><body>Sorry</body></html>");
  auto vars = getLiveChatTokens(client, ServiceEndpoints{}, "t");
  ASSERT_FALSE(vars);
  EXPECT_EQ(vars.error().message(),
            "the chat service answered with an HTML page, not JSON (HTTP 200)");
}

}  // namespace
}  // namespace tarnwick
