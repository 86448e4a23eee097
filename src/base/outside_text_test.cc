/*
 * Checks the visible escapes for control, format and malformed input, and the cutting of long
 * text, by comparing exact results.
 */
#include "base/outside_text.h"

#include <gtest/gtest.h>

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
      // Bidirectional and invisible format characters, each at the edges of its range.
      {"evil\xE2\x80\xAEgpj.exe", "evil\\u202Egpj.exe"},
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\u202A\\u2066\\u2069"},
      {"a\xE2\x80\x8B"
       "b\xE2\x80\x8F"
       "c",
       "a\\u200Bb\\u200Fc"},
      {"\xEF\xBB\xBF"
       "bom",
       "\\uFEFFbom"},
      {"\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5",
       "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5"},  // neighbours stay
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControlCharacters(c.input), c.shown) << c.shown;
}

TEST(ShortenedForTerminal, CutsLongTextAtACharacterBoundaryAndSaysHowLong) {
  EXPECT_EQ(shortenedForTerminal("short", 10), "short");
  // Text of exactly the limit is returned whole, without a note.
  EXPECT_EQ(shortenedForTerminal("0123456789", 10), "0123456789");
  EXPECT_EQ(shortenedForTerminal("0123456789ab", 10), "0123456789... (12 bytes in all)");
  // "é" takes bytes 9 and 10: it is left out whole rather than cut in two.
  EXPECT_EQ(shortenedForTerminal("012345678\xC3\xA9xyz", 10), "012345678... (14 bytes in all)");
}

}  // namespace
}  // namespace tarnwick
