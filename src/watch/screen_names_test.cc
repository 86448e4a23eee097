/*
 * Checks how host names are accepted, read from file text and freed of duplicates. Inputs are
 * built in memory, byte order marks included, so no file is opened. Some tests compare whole error
 * messages as well as results, so a change of wording in the code under test shows up here too.
 */
#include "watch/screen_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::watch {
namespace {

using ::testing::ElementsAre;

TEST(ScreenNames, TheAtSignIsDroppedAndOnlyNamesTheServiceCanHavePass) {
  EXPECT_EQ(screenName("@Some_Host1").value_or(""), "Some_Host1");
  // Exactly 15 characters, the longest that passes; "sixteen_letters_" below is one over.
  EXPECT_EQ(screenName("fifteen_letters").value_or(""), "fifteen_letters");
  for (const char* bad :
       {"", "@", "@@host", "sixteen_letters_", "a-b", "a b", "../x", "h\x1b[2J"}) {
    EXPECT_FALSE(screenName(bad)) << bad;
  }
  EXPECT_EQ(screenName("h\x1b[2J").error().message(), "not a screen name: \"h\\x1B[2J\"");
}

TEST(ScreenNames, FilesHoldOneNamePerLineWithCommentsAndBlankLines) {
  // The last line has no line end and must still count as a name.
  auto names = screenNamesOfFile("# hosts\r\n@one\r\n\n  two  \n\t# off: three\nfour");
  ASSERT_TRUE(names);
  EXPECT_THAT(*names, ElementsAre("one", "two", "four"));
  auto bad = screenNamesOfFile("one\ntwo three\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "line 2: not a screen name: \"two three\"");
}

// What Windows editors and PowerShell write: a UTF-8 byte order mark, or UTF-16 with one.
TEST(ScreenNames, FilesWithAByteOrderMarkAreRead) {
  const auto utf16 = [](std::string_view ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  const std::string text = "# caf\xC3\xA9\r\none\r\n@two\r\n";
  for (const std::string& file : {"\xEF\xBB\xBF" + text, utf16("# cafe\r\none\r\n@two\r\n", false),
                                  utf16("one\n@two", true)}) {
    auto names = screenNamesOfFile(file);
    ASSERT_TRUE(names) << names.error().message();
    EXPECT_THAT(*names, ElementsAre("one", "two"));
  }
  // A comment beyond the first plane, as a surrogate pair, and a lone surrogate.
  auto names = screenNamesOfFile(std::string("\xFF\xFE#\0\x3D\xD8\x00\xDE\x00\xD8\n\0a\0", 14));
  // D800 is followed by a line feed, no low half, so the line feed must survive; swallowed, it
  // would leave "a" inside the comment and the list empty.
  ASSERT_TRUE(names) << names.error().message();
  EXPECT_THAT(*names, ElementsAre("a"));
}

TEST(ScreenNames, EachHostIsWatchedOnceWhateverItsSpelling) {
  auto names = distinctScreenNames({"@Host", " other", "host", "HOST", "@other "});
  ASSERT_TRUE(names);
  EXPECT_THAT(*names, ElementsAre("Host", "other"));
}

}  // namespace
}  // namespace tarnwick::watch
