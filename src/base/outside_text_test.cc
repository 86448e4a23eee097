#include "base/outside_text.h"

#include <gtest/gtest.h>

#include "base/console.h"

namespace tarnwick {
namespace {

TEST(EscapeControlCharacters, ShowsControlsAndBadBytesVisibly) {
  struct Case {
    std::string input;
    std::string shown;
  } cases[] = {
      {"Weekly AMA: Q&A #42!", "Weekly AMA: Q&A #42!"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\x99 \\ \"q\"",
       "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\x99 \\ \"q\""},
      {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
      {"\x1B[2J\x1B[H", "\\x1B[2J\\x1B[H"},
      {"line\nfeed\rreturn\ttab", "line\\x0Afeed\\x0Dreturn\\x09tab"},
      {std::string("nul\0!", 5), "nul\\x00!"},
      {"del\x7F", "del\\x7F"},
      {"c1 \xC2\x9B"
       "31m",
       "c1 \\u009B31m"},
      {"raw \x9B"
       "31m \xFF",
       "raw \\x9B31m \\xFF"},
      {"\xEF\xBF\xBD kept", "\xEF\xBF\xBD kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControlCharacters(c.input), c.shown) << c.shown;
}

TEST(ConsolePrintf, EscapesTextArgumentsButNotTheFormat) {
  ::testing::internal::CaptureStdout();
  const std::string state = "Ended\x1B[2J";
  console::printf("\r[+] {} {} {} {}\n", state, "lit\x07", std::string_view("v\n"), 42);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\r[+] Ended\\x1B[2J lit\\x07 v\\x0A 42\n");
}

}  // namespace
}  // namespace tarnwick
