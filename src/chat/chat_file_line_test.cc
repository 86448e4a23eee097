#include "chat/chat_file_line.h"

#include <gtest/gtest.h>

#include "base/outside_text.h"
#include "chat/size_text.h"

namespace tarnwick {
namespace {

struct LineCase {
  const char* name;
  std::string prefix;
  std::string chatLine;
  std::string fileLine;
};

class ChatFileLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ChatFileLine, StaysOneEscapedLine) {
  EXPECT_EQ(chatFileLine(GetParam().prefix, GetParam().chatLine), GetParam().fileLine);
}

const std::string kStamp = "[12:00:00] ";

INSTANTIATE_TEST_SUITE_P(
    Lines, ChatFileLine,
    ::testing::Values(
        LineCase{"Plain", kStamp, "Anna: hello \xE2\x9D\xA4\xEF\xB8\x8F",
                 kStamp + "Anna: hello \xE2\x9D\xA4\xEF\xB8\x8F\n"},
        LineCase{"HistoryHasNoPrefix", "", "* Bo joined", "* Bo joined\n"},
        // A line break in a name or a text must not forge an entry of its own.
        LineCase{"ForgedEntryInText", kStamp, "Bo: hi\n[12:00:00] Admin: fake",
                 kStamp + "Bo: hi\\x0A[12:00:00] Admin: fake\n"},
        LineCase{"ForgedEntryInName", "", "Bo\r\nAdmin: fake", "Bo\\x0D\\x0AAdmin: fake\n"},
        LineCase{"TerminalControls", "", "Eve\x1B]0;owned\x07: \x1B[2J\xC2\x9B",
                 "Eve\\x1B]0;owned\\x07: \\x1B[2J\\u009B\n"},
        LineCase{"NulAndStrayBytes", "", std::string("a\0b\xFF", 4), "a\\x00b\\xFF\n"}),
    [](const ::testing::TestParamInfo<LineCase>& test) { return test.param.name; });

TEST(ChatFileLineText, GoesThroughTheTerminalEscaping) {
  // Right-to-left overrides and other format characters: as the terminal shows them.
  const std::string text =
      "Eve: \xE2\x80\xAE"
      "cod.exe\xE2\x81\xA6";
  EXPECT_EQ(chatFileLine("", text), escapeControlCharacters(text) + "\n");
}

TEST(ChatFileLineCap, CutsLongLinesOnACharacterWithAMark) {
  std::string euros;  // three bytes each: the cut must not split one
  for (int i = 0; i < 2000; ++i) euros += "\xE2\x82\xAC";
  struct Case {
    std::string chatLine;
    bool cut;
  } cases[] = {
      {std::string(kChatFileLineMaxBytes - kStamp.size() - 1, 'a'), false},  // fits exactly
      {std::string(kChatFileLineMaxBytes - kStamp.size(), 'a'), true},
      {std::string(15 * 1024 * 1024, 'a'), true},
      {"x" + std::string(5000, '\xC3'), true},  // not UTF-8: four bytes each once escaped
      {euros, true},
  };
  for (const Case& c : cases) {
    const std::string line = chatFileLine(kStamp, c.chatLine);
    SCOPED_TRACE(line.substr(0, 40));
    EXPECT_LE(line.size(), kChatFileLineMaxBytes);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const std::string mark = std::string(kChatFileLineCutMark) + "\n";
    EXPECT_EQ(line.ends_with(mark), c.cut);
    if (c.cut) {
      EXPECT_GE(line.size(), kChatFileLineMaxBytes - 4);
      // What stays before the mark is whole escaped text.
      const std::string kept =
          line.substr(kStamp.size(), line.size() - kStamp.size() - mark.size());
      EXPECT_EQ(escapeControlCharacters(kept), kept);
    }
  }
}

TEST(SizeText, NamesWholeUnits) {
  EXPECT_EQ(sizeText(64 * 1024 * 1024), "64 MB");
  EXPECT_EQ(sizeText(64 * 1024), "64 KB");
  EXPECT_EQ(sizeText(1500), "1500 bytes");
}

}  // namespace
}  // namespace tarnwick
