/*
 * Checks integer parsing and message quoting against tables of inputs and exact results. The
 * integer cases sit at the edges of the rules: each base prefix, underscore placement, and both
 * ends of the 64-bit range. Rejected texts are compared with the full message, so its wording is
 * fixed here too.
 */
#include "cli/flag_values.h"

#include <gtest/gtest.h>

#include "cli/quoting.h"

namespace tarnwick::cli {
namespace {

TEST(ParseInteger, AcceptedForms) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {"010", 8},
      {"1_200", 1200},
      {"0x1F", 31},
      {"0X_1f", 31},
      {"0o17", 15},
      {"0b1_01", 5},
      {"-0x10", -16},
      {"0_7", 7},
      {"00", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}};
  for (const auto& [text, expected] : cases) {
    const auto value = parseInteger(text);
    // ASSERT leaves the test at the first rejected text, so the value below is not read from a
    // failed result.
    ASSERT_TRUE(value) << text << ": " << value.error().message();
    EXPECT_EQ(*value, expected) << text;
  }
}

TEST(ParseInteger, RejectedForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "invalid syntax"},
      {"", "invalid syntax"},
      {"+", "invalid syntax"},
      {"09", "invalid syntax"},
      {"0x", "invalid syntax"},
      {"1__2", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1_", "invalid syntax"},
      {"0x_", "invalid syntax"},
      {"1.5", "invalid syntax"},
      {" 1", "invalid syntax"},
      {"0b2", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"}};
  for (const auto& [text, reason] : cases) {
    const auto value = parseInteger(text);
    ASSERT_FALSE(value) << text;
    // The expected text is built with quoteText, so this checks the wording around the quoted
    // input, and the Quoting test covers the quoting itself.
    EXPECT_EQ(value.error().message(),
              "strconv.ParseInt: parsing " + quoteText(text) + ": " + reason);
  }
}

TEST(Quoting, EscapesWhatWouldHideInAMessage) {
  EXPECT_EQ(quoteText("plain"), "\"plain\"");
  EXPECT_EQ(quoteText("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoteText("tab\there\n"), "\"tab\\there\\n\"");
  EXPECT_EQ(quoteText("\x01\x7f"), "\"\\x01\\x7f\"");
  // A lone 0xFF byte is not UTF-8 and shows as a byte, while the no-break space in the next check
  // is valid and shows as a code point.
  EXPECT_EQ(quoteText("\xff"), "\"\\xff\"");
  EXPECT_EQ(quoteText("да\xC2\xA0"), "\"да\\u00a0\"");
  EXPECT_EQ(quoteCharacter("'"), "'\\''");
  EXPECT_EQ(backquoteList({"foo", "bar"}), "[`foo` `bar`]");
  EXPECT_EQ(backquoteList({"a\nb"}), "[\"a\\nb\"]");
}

}  // namespace
}  // namespace tarnwick::cli
