/*
 * Checks how output paths are formed: splitting, lexical cleaning and anchoring in a working
 * directory, then default names, time stamps and the names of files beside a recording. The stamp
 * source and the existence check are passed in as lambdas, so the expected paths are fixed
 * strings. The parameterised test ties the functions together: it stamps a default name, derives
 * the longest name beside it and measures that against the system's limit. Two tests near the end
 * work on the disk, each in its own folder under the test temp directory.
 */
#include "naming/output_path.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/file_path.h"
#include "naming/path_syntax.h"
#include "naming/slug.h"

namespace tarnwick::naming {
namespace {

// The dot in "a.b/out" belongs to a folder, so the extension is empty; a backslash ends the search
// in the same way. Base and extension joined give the path back.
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

// A ".." cancels the element before it. At the root it is dropped ("/../a" gives "/a"), while a
// relative path keeps what it cannot cancel: "abc/def/../../.." uses up two and ends as "..". A
// relative path with nothing left becomes ".".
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

// An absolute output ignores the working directory but is still cleaned, and an empty output
// yields the working directory itself. A cwd that ends in a separator, the root included, must not
// produce a doubled one.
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

// Takes calendar fields in local time, the zone timeStamp writes in, so the expected text does not
// depend on where the test runs.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so January 2025 is stored as 125 and 0.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime work out whether daylight saving applies; the 0 left by tm{}
  // would claim that it does not and could shift a summer time by an hour.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(TimeStampTest, WritesLocalTimeWithTwoDigitFields) {
  EXPECT_EQ(timeStamp(localTime(2025, 1, 31, 23, 59, 59)), "20250131-235959");
  EXPECT_EQ(timeStamp(localTime(2025, 3, 4, 5, 6, 7)), "20250304-050607");
}

// Output paths asked for in "/w"; time stamps come out as STAMP1, STAMP2, ... so that every
// fresh stamp is visible in the result.
class WantedOutputPathTest : public testing::Test {
 protected:
  std::string wanted(const std::string& outputFile, const std::string& title = "",
                     const std::string& name = "", const std::string& screenName = "") {
    return wantedOutputPath(outputFile, "/w", title, name, screenName,
                            [this] { return "STAMP" + std::to_string(++stamps); });
  }

  // Counted up before use, so the first stamp is STAMP1 and a second request for a stamp would
  // show up as STAMP2.
  int stamps = 0;
};

// The first non-empty source wins and is turned into a slug. With all three empty the default name
// stays as it is, without a stamp.
TEST_F(WantedOutputPathTest, DefaultNameComesFromTitleThenCreatorNameThenScreenName) {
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
    // One fixture object serves the whole loop; without the reset the second row would come out
    // with STAMP2.
    stamps = 0;
    EXPECT_EQ(wanted("output.m4a", c.title, c.name, c.screenName), c.path);
  }
}

// "./output.m4a" cleans to the same path as the default and still ignores the title, so the match
// is on the text as given, before cleaning.
TEST_F(WantedOutputPathTest, OnlyTheExactDefaultIsReplacedByAName) {
  EXPECT_EQ(wanted("./output.m4a", "Show"), "/w/output.m4a");
  EXPECT_EQ(wanted("rec/out.m4a", "Show"), "/w/rec/out.m4a");
  EXPECT_EQ(wanted("/tmp/out.m4a", "Show"), "/tmp/out.m4a");
}

TEST(StampedPathTest, PutsTheStampBeforeTheExtension) {
  struct Case {
    std::string path, stamped;
  };
  const Case cases[] = {
      {"/w/out.m4a", "/w/out_S.m4a"},
      {"/w/out", "/w/out_S"},
      {"/w/a.b/out", "/w/a.b/out_S"},  // the dot is in a folder name: no extension
      {"/w", "/w_S"},
  };
  for (const Case& c : cases) EXPECT_EQ(stampedPath(c.path, "S"), c.stamped) << c.path;
}

// A long title in a script whose transliteration is long is shortened, on a character boundary,
// just enough that every name made beside the recording, after a collision stamp, fits 255;
// a short one is kept whole.
struct LongTitle {
  // Becomes part of the test's name, so it must be unique and hold only characters googletest
  // accepts there, with no spaces or dashes.
  const char* name;
  std::string title;
};

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class DefaultRecordingNameTest : public testing::TestWithParam<LongTitle> {};

// The name must be a prefix of the slug, then the suffix, then ".m4a". Emoji lie above U+FFFF and
// are dropped, so that title's slug is just "space"; like "weekly-sync" it should come through
// uncut.
TEST_P(DefaultRecordingNameTest, FitsEveryNameBesideItInTheLimit) {
  constexpr std::string_view kSuffix = "_20250131-235959";
  const std::string name = defaultRecordingName(GetParam().title, kSuffix);
  const std::string slug = sanitizeFilename(GetParam().title);
  ASSERT_TRUE(name.ends_with(std::string(kSuffix) + ".m4a")) << name;
  // Takes off the 16 characters of the suffix and the 4 of ".m4a", leaving the part cut from the
  // slug.
  const std::string base = name.substr(0, name.size() - kSuffix.size() - 4);
  EXPECT_TRUE(slug.starts_with(base)) << base;
  EXPECT_FALSE(base.empty());

  // Measures the worst case: the recording is renamed after a collision, and the longest file name
  // beside it is derived from that. Only the last path element counts towards the limit.
  const auto longestLength = [](const std::string& recording) {
    return path_syntax::nameLength(pathText(
        filePath(longestNameBeside(stampedPath(recording, kLongestCollisionStamp))).filename()));
  };
  EXPECT_LE(longestLength("/d/" + name), path_syntax::kMaxNameLength) << name;
  // An uncut slug skips this check, since there is nothing to lengthen. substr stops at the slug's
  // end, so a slug with one character left adds just that one.
  if (base.size() < slug.size()) {
    // Cut no shorter than needed: a few more of the slug's characters would not fit.
    const std::string longer = slug.substr(0, base.size() + 2) + std::string(kSuffix) + ".m4a";
    EXPECT_GT(longestLength("/d/" + longer), path_syntax::kMaxNameLength) << longer;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DefaultRecordingNameTest,
    testing::Values(LongTitle{"Japanese", repeated("日本語の長いスペースのタイトル", 6)},
                    LongTitle{"Chinese", repeated("中文空间的标题很长", 10)},
                    LongTitle{"Korean", repeated("한국어로된긴제목", 10)},
                    LongTitle{"Arabic", repeated("عنوان طويل جدا باللغة العربية ", 8)},
                    LongTitle{"Emoji", repeated("\U0001F3A4\U0001F389\U0001F680", 40)},
                    LongTitle{"Mixed", repeated("Talk 話 حديث \U0001F3A4 ", 30)},
                    LongTitle{"ShortKeptWhole", "Weekly Sync"}),
    [](const testing::TestParamInfo<LongTitle>& title) { return std::string(title.param.name); });

TEST(CompanionPathsTest, KeepTheRecordingsBaseAndExtension) {
  EXPECT_EQ(partialOutputPath("/w/show_1.m4a"), "/w/show_1_partial.m4a");
  EXPECT_EQ(partialOutputPath("/w/a.b/out"), "/w/a.b/out_partial");
  EXPECT_EQ(liveChatPath("/w/show_1.m4a"), "/w/show_1_live_chat.txt");
  EXPECT_EQ(liveChatPath("/w/a.b/out"), "/w/a.b/out_live_chat.txt");
  EXPECT_EQ(liveChatPath("/w/chat.txt"), "/w/chat_live_chat.txt");
}

// The last four characters go, whatever they are, and ".txt" is added: "/r/myrecord" becomes
// "/r/myre.txt", and "/r/talk.mpeg" keeps its dot. "a.b" is too short to lose four and stays
// whole.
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

// Only "/w/Talk_partial.m4a" counts as taken, so the stamp goes in front of that name's extension
// while the free name comes back unchanged.
TEST(CompanionPathsTest, ATakenNameGetsAFreshStamp) {
  const auto exists = [](const std::string& path) { return path == "/w/Talk_partial.m4a"; };
  const auto stamp = [] { return std::string("20250101-120000"); };
  EXPECT_EQ(withStampIfTaken(partialOutputPath("/w/Talk.m4a"), exists, stamp),
            "/w/Talk_partial_20250101-120000.m4a");
  EXPECT_EQ(withStampIfTaken(partialOutputPath("/w/Other.m4a"), exists, stamp),
            "/w/Other_partial.m4a");
  EXPECT_EQ(replayBesideOutputPath("/w/Talk.mkv"), "/w/Talk_replay.mkv");
}

// "_partial", a stamp and the finishing mark with ten digits add 54 characters to the base "talk";
// that is the room a recording's name must leave.
TEST(LongestNameBeside, IsTheFinishingFileOfAStampedPartialFile) {
  EXPECT_EQ(longestNameBeside("/d/talk.m4a"),
            "/d/talk_partial_20250131-235959.tarn-finishing-9999999999.m4a");
}

// The last extension decides, in either case of letters: "out.MKV" passes and "out.m4a.txt" does
// not. A missing folder and a name of 304 characters are refused although their extension is
// right.
TEST(CheckOutputTargetTest, TakesOnlyCreatableFilesOfAudioContainers) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / "check_output_target_test";
  // Leftovers of an interrupted run would upset the count of entries below.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // checks start.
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
  // The one entry is taken.m4a: checking a usable name must not leave a file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "no probe file left";
  std::string kept;
  std::getline(std::ifstream(dir / "taken.m4a"), kept);
  // Checking an existing file must not truncate it or write to it.
  EXPECT_EQ(kept, "recording");
  fs::remove_all(dir);
}

// The entry itself counts, not what it leads to. A path that runs through a plain file is simply
// absent, not an error.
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
  // Some systems refuse to create links without special rights; the check is then skipped rather
  // than failed.
  if (!error) {
    EXPECT_TRUE(entryExists((dir / "dangling").string()));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick::naming
