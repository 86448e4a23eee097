/*
 * Checks how getGuestToken reads the service's answer and what it says when it refuses one. Each
 * case scripts a body with status 200 for the activation path into a client of its own, so no
 * answer carries over to the next case. The expectations cover the exact text of the token as well
 * as the wording and length of the error messages.
 */
#include "service/credentials.h"

#include <gtest/gtest.h>

#include "testing/scripted_http_client.h"

namespace tarnwick {
namespace {

using testing::ScriptedHttpClient;

TEST(GetGuestToken, AcceptsStringsAndNumbersOnly) {
  // The 30-digit number fits neither a 64-bit integer nor a double exactly, so its digits must
  // come through as they were written, while 1.5e3 has to arrive as plain 1500.
  struct Case {
    const char* body;
    const char* expected;  // nullptr: an error
  } cases[] = {
      {R"({"guest_token":"abc123"})", "abc123"},
      {R"({"guest_token":123})", "123"},
      {R"({"guest_token":1234567890123456789})", "1234567890123456789"},
      {R"({"guest_token":123456789012345678901234567890})", "123456789012345678901234567890"},
      {R"({"guest_token":1.5e3})", "1500"},
      {R"({"guest_token":true})", nullptr},
      {R"({"guest_token":{}})", nullptr},
      {R"({"guest_token":null})", nullptr},
      // It goes into a header as it is: a line break in it would add a header of its own.
      {R"({"guest_token":"170\r\nX-Guest-Injected: yes"})", nullptr},
      {R"({"guest_token":"170\u0000"})", nullptr},
      {R"({"guest_token":"17 0"})", nullptr},
      {R"({})", nullptr},
      {"<html>", nullptr},
  };
  for (const auto& c : cases) {
    ScriptedHttpClient client;
    client.on("/1.1/guest/activate.json", 200, c.body);
    auto token = getGuestToken(client, ServiceEndpoints{});
    if (c.expected == nullptr) {
      EXPECT_FALSE(token) << c.body;
    } else {
      ASSERT_TRUE(token) << c.body;
      EXPECT_EQ(*token, c.expected);
    }
  }
  ScriptedHttpClient client;
  client.on("/1.1/guest/activate.json", 200, R"({"guest_token":true})");
  // rfind with position 0 looks only at the start of the message, so 0 means that the message
  // begins with this text.
  EXPECT_EQ(getGuestToken(client, ServiceEndpoints{})
                .error()
                .message()
                .rfind("unexpected guest_token type: ", 0),
            0u);
}

// A hostile answer must neither crash the reader nor end up whole in the error message.
TEST(GetGuestToken, RefusesDeepOrHugeValuesWithAShortMessage) {
  // The brackets balance, so this is well-formed JSON, 100000 levels deep: a reader that recursed
  // once per level could run out of stack.
  const std::string deep =
      R"({"guest_token":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::string longArray = R"({"guest_token":[)";
  for (int i = 0; i < 100000; ++i) longArray += "1,";
  longArray += "1]}";
  const std::string unendedString = R"({"guest_token":")" + std::string(100000, 't');
  const std::string longKey = R"({"guest_token":{")" + std::string(100000, 'k') + R"(":1}})";
  for (const std::string& body : {deep, longArray, unendedString, longKey}) {
    ScriptedHttpClient client;
    client.on("/1.1/guest/activate.json", 200, body);
    auto token = getGuestToken(client, ServiceEndpoints{});
    ASSERT_FALSE(token);
    // Every body here is over 100000 bytes, so a message below 200 cannot quote its value or key
    // whole.
    EXPECT_LT(token.error().message().size(), 200u) << token.error().message();
  }
}

}  // namespace
}  // namespace tarnwick
