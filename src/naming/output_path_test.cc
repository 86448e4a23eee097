#include "naming/output_path.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace tarnwick::naming {
namespace {

TEST(SplitExtensionTest, ExtensionIsFromLastDotUnlessASeparatorFollows) {
  struct Case {
    std::string path, base, extension;
  };
  const Case cases[] = {
      {"out.m4a", "out", ".m4a"}, {"out", "out", ""},           {"/x/y.tar.gz", "/x/y.tar", ".gz"},
      {"a.b/out", "a.b/out", ""}, {"a.b\\out", "a.b\\out", ""}, {"dir.d/", "dir.d/", ""},
      {"name.", "name", "."},     {".hidden", "", ".hidden"},   {"", "", ""},
  };
  for (const Case& c : cases) {
    const PathParts parts = splitExtension(c.path);
    EXPECT_EQ(parts.base, c.base) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

TEST(CleanPathTest, CleansLexically) {
  struct Case {
    std::string path, cleaned;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//a///b//", "/a/b"},
      {"a/./b/.", "a/b"},
      {"./x/../out.m4a", "out.m4a"},
      {"/../a", "/a"},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../..", ".."},
      {"../../a", "../../a"},
      {"a/../../b", "../b"},
      {"a/..", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.path), c.cleaned) << c.path;
}

TEST(MakeAbsoluteTest, JoinsRelativePathsToWorkingDirectory) {
  struct Case {
    std::string output, cwd, absolute;
  };
  const Case cases[] = {
      {"rec/out.m4a", "/home/u", "/home/u/rec/out.m4a"},
      {"/tmp/out.m4a", "/home/u", "/tmp/out.m4a"},
      {"/tmp//a/../out.m4a", "/home/u", "/tmp/out.m4a"},
      {"./x/../out.m4a", "/home/u/", "/home/u/out.m4a"},
      {"../out.m4a", "/home/u", "/home/out.m4a"},
      {"out.m4a", "/", "/out.m4a"},
      {"", "/home/u", "/home/u"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(makeAbsolute(c.output, c.cwd), c.absolute) << c.output << " in " << c.cwd;
  }
}

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(TimeStampTest, WritesLocalTimeWithTwoDigitFields) {
  EXPECT_EQ(timeStamp(localTime(2025, 1, 31, 23, 59, 59)), "20250131-235959");
  EXPECT_EQ(timeStamp(localTime(2025, 3, 4, 5, 6, 7)), "20250304-050607");
}

// Settles paths in "/w" against a made-up set of existing entries; time stamps come out as
// STAMP1, STAMP2, ... so that every fresh stamp is visible in the result.
class SettleOutputPathTest : public testing::Test {
 protected:
  OutputChoice settle(const std::string& outputFile, const std::string& title = "",
                      const std::string& name = "", const std::string& screenName = "") {
    return settleOutputPath(
        outputFile, "/w", title, name, screenName,
        [this](const std::string& path) { return existing.contains(path); },
        [this] { return "STAMP" + std::to_string(++stamps); });
  }

  std::set<std::string> existing;
  int stamps = 0;
};

TEST_F(SettleOutputPathTest, DefaultNameComesFromTitleThenCreatorNameThenScreenName) {
  struct Case {
    std::string title, name, screenName, path;
  };
  const Case cases[] = {
      {"Tom & Jerry's Show", "Jane Doe", "jdoe", "/w/tom-and-jerrys-show_STAMP1.m4a"},
      {"", "Jane Doe", "jdoe", "/w/jane-doe_STAMP1.m4a"},
      {"", "", "jdoe", "/w/jdoe_STAMP1.m4a"},
      {"中文", "", "", "/w/zhong-wen_STAMP1.m4a"},
      {"", "", "", "/w/output.m4a"},
  };
  for (const Case& c : cases) {
    stamps = 0;
    const OutputChoice choice = settle("output.m4a", c.title, c.name, c.screenName);
    EXPECT_EQ(choice.path, c.path);
    EXPECT_FALSE(choice.renamedForCollision);
  }
}

TEST_F(SettleOutputPathTest, OnlyTheExactDefaultIsReplacedByAName) {
  EXPECT_EQ(settle("./output.m4a", "Show").path, "/w/output.m4a");
  EXPECT_EQ(settle("rec/out.m4a", "Show").path, "/w/rec/out.m4a");
  EXPECT_EQ(settle("/tmp/out.m4a", "Show").path, "/tmp/out.m4a");
}

TEST_F(SettleOutputPathTest, TakenPathGetsAFreshStampBeforeItsExtension) {
  existing = {"/w/out.m4a", "/w/out", "/w/a.b/out", "/w"};
  struct Case {
    std::string output, path;
  };
  const Case cases[] = {
      {"out.m4a", "/w/out_STAMP1.m4a"},
      {"out", "/w/out_STAMP1"},
      {"a.b/out", "/w/a.b/out_STAMP1"},  // the dot is in a folder name: no extension
      {"", "/w_STAMP1"},                 // the working directory itself exists
  };
  for (const Case& c : cases) {
    stamps = 0;
    const OutputChoice choice = settle(c.output);
    EXPECT_EQ(choice.path, c.path) << c.output;
    EXPECT_TRUE(choice.renamedForCollision) << c.output;
  }
}

TEST_F(SettleOutputPathTest, TakenDefaultNameGetsASecondStamp) {
  existing = {"/w/show_STAMP1.m4a"};
  const OutputChoice choice = settle("output.m4a", "Show");
  EXPECT_EQ(choice.path, "/w/show_STAMP1_STAMP2.m4a");
  EXPECT_TRUE(choice.renamedForCollision);
}

TEST_F(SettleOutputPathTest, RenamedPathIsNotTestedAgain) {
  existing = {"/w/out.m4a", "/w/out_STAMP1.m4a"};
  EXPECT_EQ(settle("out.m4a").path, "/w/out_STAMP1.m4a");
}

TEST(CompanionPathsTest, KeepTheRecordingsBaseAndExtension) {
  EXPECT_EQ(partialOutputPath("/w/show_1.m4a"), "/w/show_1_partial.m4a");
  EXPECT_EQ(partialOutputPath("/w/a.b/out"), "/w/a.b/out_partial");
  EXPECT_EQ(liveChatPath("/w/show_1.m4a"), "/w/show_1_live_chat.txt");
  EXPECT_EQ(liveChatPath("/w/a.b/out"), "/w/a.b/out_live_chat.txt");
  EXPECT_EQ(liveChatPath("/w/chat.txt"), "/w/chat_live_chat.txt");
}

TEST(ChatHistoryPath, LosesFourCharactersAndNeverNamesTheRecording) {
  struct Case {
    const char* output;
    const char* chat;
  } cases[] = {
      {"/r/talk.m4a", "/r/talk.txt"},
      {"/r/myrecord", "/r/myre.txt"},
      {"/r/talk.mpeg", "/r/talk..txt"},
      {"/r/talk.txt", "/r/talk_chat.txt"},  // the recording itself is never the chat file
      {"a.b", "a.b.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(chatHistoryPath(c.output), c.chat) << c.output;
}

TEST(CompanionPathsTest, ATakenNameGetsAFreshStamp) {
  const auto exists = [](const std::string& path) { return path == "/w/Talk_partial.m4a"; };
  const auto stamp = [] { return std::string("20250101-120000"); };
  EXPECT_EQ(withStampIfTaken(partialOutputPath("/w/Talk.m4a"), exists, stamp),
            "/w/Talk_partial_20250101-120000.m4a");
  EXPECT_EQ(withStampIfTaken(partialOutputPath("/w/Other.m4a"), exists, stamp),
            "/w/Other_partial.m4a");
  EXPECT_EQ(replayBesideOutputPath("/w/Talk.mkv"), "/w/Talk_replay.mkv");
}

TEST(LongestNameBeside, IsTheFinishingFileOfAStampedPartialFile) {
  EXPECT_EQ(longestNameBeside("/d/talk.m4a"),
            "/d/talk_partial_20250131-235959.tarn-finishing-9999999999.m4a");
}

TEST(CheckOutputTargetTest, TakesOnlyCreatableFilesOfAudioContainers) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / "check_output_target_test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "taken.m4a") << "recording";
  struct Case {
    std::string name;
    bool usable;
  } cases[] = {
      {"out.m4a", true},
      {"out.MKV", true},
      {"out.mka", true},
      {"taken.m4a", true},  // the collision rule names it anew; the folder takes files
      {"out.mp3", false},
      {"out", false},
      {"out.m4a.txt", false},
      {"missing/out.m4a", false},
      {std::string(300, 'n') + ".m4a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkOutputTarget((dir / c.name).string()).has_value(), c.usable) << c.name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "no probe file left";
  std::string kept;
  std::getline(std::ifstream(dir / "taken.m4a"), kept);
  EXPECT_EQ(kept, "recording");
  fs::remove_all(dir);
}

TEST(EntryExistsTest, SeesFilesFoldersAndDanglingLinks) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / "entry_exists_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "file") << "x";

  EXPECT_TRUE(entryExists((dir / "file").string()));
  EXPECT_TRUE(entryExists((dir / "folder").string()));
  EXPECT_FALSE(entryExists((dir / "missing").string()));
  EXPECT_FALSE(entryExists((dir / "file" / "below").string()));

  std::error_code error;
  fs::create_symlink(dir / "missing", dir / "dangling", error);
  if (!error) {
    EXPECT_TRUE(entryExists((dir / "dangling").string()));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick::naming
