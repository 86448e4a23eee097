/*
 * Checks the making of file name bases from titles, and the romanisation table beneath it. The
 * slug cases run whole titles through sanitizeFilename, so they cover substitution, romanisation,
 * dash collapsing, trimming and cutting in that order. The table tests call transliteration
 * directly: some fixed rows, then the form of the entries over the full range, then the edges of
 * that range.
 */
#include "naming/slug.h"

#include <gtest/gtest.h>

#include <string>

#include "naming/transliteration_table.h"

namespace tarnwick::naming {
namespace {

struct SlugCase {
  const char* name;
  std::string input;
  std::string expected;
};

class SanitizeFilenameTest : public testing::TestWithParam<SlugCase> {};

TEST_P(SanitizeFilenameTest, MakesFileNameBase) {
  EXPECT_EQ(sanitizeFilename(GetParam().input), GetParam().expected);
}

// The parentheses matter: braces would make a string of two characters instead of n copies.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Several rows depend on the order of steps. "½ time" romanises to "1/2 time" before the slash and
// the space become dashes. "__" and 210 x's are trimmed first and then cut to 200; cutting first
// would leave 198. 199 x's and " yz" make 202 characters, and the cut at 200 falls right after the
// dash, which stays because trimming is over.
INSTANTIATE_TEST_SUITE_P(
    Titles, SanitizeFilenameTest,
    testing::Values(SlugCase{"AmpersandAndApostrophe", "Tom & Jerry's Show", "tom-and-jerrys-show"},
                    SlugCase{"AccentsAndEmDash", "Café — Ünïcödé", "cafe-unicode"},
                    SlugCase{"Chinese", "中文", "zhong-wen"},
                    SlugCase{"Cyrillic", "Привет, мир", "privet-mir"},
                    SlugCase{"Punctuation", "Weekly AMA: Q&A #42!", "weekly-ama-qanda-42"},
                    SlugCase{"At", "@user talks", "atuser-talks"},
                    SlugCase{"TypographicApostrophe", "don’t stop", "dont-stop"},
                    SlugCase{"VulgarFraction", "½ time", "1-2-time"},
                    SlugCase{"UnderscoresKeptDashesCollapsed", "a__b--c", "a__b-c"},
                    SlugCase{"TrimsDashesAndUnderscores", "  __hello__  ", "hello"},
                    SlugCase{"OnlyEmoji", "😀🎉🔥", "space"},
                    SlugCase{"OnlyTrimmable", "-_-", "space"}, SlugCase{"Empty", "", "space"},
                    SlugCase{"AllDashes", "en – dash ‒ figure ― bar", "en-dash-figure-bar"},
                    // A plain quotation mark is removed, a typographic one romanises to one and
                    // becomes "-" like any other punctuation.
                    SlugCase{"PlainQuotesRemoved", "say \"hi\"", "say-hi"},
                    SlugCase{"TypographicQuotesBecomeDash", "a“b”c", "a-b-c"},
                    SlugCase{"EmojiBetweenLettersDropped", "a😀b", "ab"},
                    SlugCase{"ReplacementCharacterDropped", "a\uFFFDb", "ab"},
                    SlugCase{"NoBreakAndIdeographicSpaces", "a\u00A0b\u3000c", "a-b-c"},
                    SlugCase{"TradeMarkDropped", "Brand™ News", "brand-news"},
                    SlugCase{"Euro", "€5 deal", "eu5-deal"},
                    SlugCase{"FullwidthExclamation", "wow！ok", "wow-ok"},
                    SlugCase{"CutAt200", repeat('x', 250), repeat('x', 200)},
                    SlugCase{"TrimBeforeCut", "__" + repeat('x', 210), repeat('x', 200)},
                    SlugCase{"CutKeepsTrailingDash", repeat('x', 199) + " yz",
                             repeat('x', 199) + "-"},
                    // Bytes that are not UTF-8 vanish one by one without swallowing what follows.
                    SlugCase{"StrayByte",
                             "ab\xFF"
                             "cd",
                             "abcd"},
                    SlugCase{"TruncatedSequence",
                             "a\xE4\xB8"
                             "b",
                             "ab"},
                    SlugCase{"TruncatedAtEnd", "caf\xC3", "caf"},
                    SlugCase{"OverlongSlash",
                             "a\xC0\xAF"
                             "b",
                             "ab"},
                    SlugCase{"EncodedSurrogate",
                             "a\xED\xA0\x80"
                             "b",
                             "ab"},
                    SlugCase{"AboveUnicodeRange",
                             "a\xF4\x90\x80\x80"
                             "b",
                             "ab"}),
    [](const testing::TestParamInfo<SlugCase>& test) { return test.param.name; });

// The expected text is the raw table entry, before sanitizeFilename lower-cases it or turns
// characters into dashes.
struct Row {
  char32_t codePoint;
  std::string expected;
};

// Rows that file names depend on, whatever the source tables say.
TEST(TransliterationTableTest, FixedRows) {
  // The space that ends the entry for 中 is what later separates the syllables in "zhong-wen". The
  // typographic quote yields a plain one, which is not substituted again and so ends up as a dash.
  const Row rows[] = {
      {U'é', "e"},   {U'ü', "u"},   {U'Ä', "A"},   {U'ß', "ss"}, {U'Æ', "AE"},      {U'œ', "oe"},
      {U'ł', "l"},   {U'ı', "i"},   {U'Ω', "O"},   {U'Ж', "Zh"}, {U'中', "Zhong "}, {U'€', "EU"},
      {U'½', "1/2"}, {U'©', "(c)"}, {U'…', "..."}, {U'«', "<<"}, {U'“', "\""},      {0x00A0, " "},
      {0x3000, " "}, {U'！', "!"},  {U'™', ""},    {0xFFFD, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(transliteration(row.codePoint), row.expected)
        << "U+" << std::hex << static_cast<unsigned>(row.codePoint);
  }
}

TEST(TransliterationTableTest, EveryEntryIsAsciiAndShort) {
  // The counter is wider than 16 bits, so it can step past 0xFFFF and end the loop.
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    const std::string_view entry = transliteration(c);
    // ASSERT stops at the first bad entry, which avoids a flood of failures from a loop over some
    // 65,000 code points.
    ASSERT_LE(entry.size(), 32u) << "U+" << std::hex << static_cast<unsigned>(c);
    for (char byte : entry) {
      // Where char is signed, a byte outside ASCII reads as a negative number.
      ASSERT_GE(byte, 0) << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

// ASCII gives nothing here because toAscii copies it without asking the table. 0xD800 lies inside
// the range and still has to come back empty.
TEST(TransliterationTableTest, CoversOnlyU0080ToUFFFF) {
  EXPECT_EQ(transliteration(U'A'), "");
  EXPECT_EQ(transliteration(0x1F600), "");
  EXPECT_EQ(transliteration(0xD800), "");  // a surrogate is no character
  EXPECT_EQ(transliteration(U'Ā'), "A");   // first entry of a block
  EXPECT_EQ(transliteration(U'ÿ'), "y");   // last entry of a block
}

}  // namespace
}  // namespace tarnwick::naming
