#include "watch/screen_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::watch {
namespace {

using ::testing::ElementsAre;

TEST(ScreenNames, TheAtSignIsDroppedAndOnlyNamesTheServiceCanHavePass) {
  EXPECT_EQ(screenName("@Some_Host1").value_or(""), "Some_Host1");
  EXPECT_EQ(screenName("fifteen_letters").value_or(""), "fifteen_letters");
  for (const char* bad :
       {"", "@", "@@host", "sixteen_letters_", "a-b", "a b", "../x", "h\x1b[2J"}) {
    EXPECT_FALSE(screenName(bad)) << bad;
  }
  EXPECT_EQ(screenName("h\x1b[2J").error().message(), "not a screen name: \"h\\x1B[2J\"");
}

TEST(ScreenNames, FilesHoldOneNamePerLineWithCommentsAndBlankLines) {
  auto names = screenNamesOfFile("# hosts\r\n@one\r\n\n  two  \n\t# off: three\nfour");
  ASSERT_TRUE(names);
  EXPECT_THAT(*names, ElementsAre("one", "two", "four"));
  auto bad = screenNamesOfFile("one\ntwo three\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "line 2: not a screen name: \"two three\"");
}

TEST(ScreenNames, EachHostIsWatchedOnceWhateverItsSpelling) {
  auto names = distinctScreenNames({"@Host", "other", "host", "HOST", "@other"});
  ASSERT_TRUE(names);
  EXPECT_THAT(*names, ElementsAre("Host", "other"));
}

}  // namespace
}  // namespace tarnwick::watch
