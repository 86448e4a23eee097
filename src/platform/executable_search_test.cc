/*
 * These tests check the text helpers with tables of inputs, and the search itself against a file
 * system made of sets, so no real file is touched. A LookPathTest case fills files_, aliases_ and
 * the PATH text, then calls find, which wires the seams and runs lookPath. State stays in the
 * fixture between calls, so a case can change one condition and search again.
 */
#include "platform/executable_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarnwick::platform::windows {
namespace {

TEST(ExecutableExtensions, ComeFromPathextInLowerCase) {
  // The second row drops the quotes, the empty item and noDot, which leaves .exe and .py. An empty
  // value splits into one empty item, so it ends at the same defaults as an unset one.
  const struct {
    std::optional<std::wstring> pathext;
    std::vector<std::wstring> expected;
  } cases[] = {
      {L".COM;.EXE;.BAT", {L".com", L".exe", L".bat"}},
      {L"\".EXE\";;noDot;.Py", {L".exe", L".py"}},
      {L"", {L".com", L".exe", L".bat", L".cmd"}},
      {std::nullopt, {L".com", L".exe", L".bat", L".cmd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(executableExtensions(c.pathext), c.expected);
}

TEST(ExtensionOf, IsTheLowerCasedTextFromTheFileNamesLastDot) {
  EXPECT_EQ(extensionOf(L"C:\\bin\\FFMPEG.EXE"), L".exe");
  EXPECT_EQ(extensionOf(L"C:\\v1.2\\ffmpeg"), L"");
  EXPECT_EQ(extensionOf(L"ffmpeg"), L"");
  // The dot at index 1 lies before the separator at index 3, so it belongs to the directory.
  EXPECT_EQ(extensionOf(L"a.b/c"), L"");
}

TEST(WindowsAbsolutePath, NeedsADriveAndSeparatorOrTwoSeparators) {
  for (const wchar_t* absolute : {L"C:\\bin", L"c:/bin", L"\\\\host\\share", L"//host/share"}) {
    EXPECT_TRUE(isAbsolute(absolute)) << absolute;
  }
  for (const wchar_t* relative : {L"C:bin", L"\\bin", L"bin\\ffmpeg.exe", L".\\ffmpeg", L""}) {
    EXPECT_FALSE(isAbsolute(relative)) << relative;
  }
}

// A file system of a few files; two names are the same file when they are equal or listed
// as aliases.
class LookPathTest : public ::testing::Test {
 protected:
  std::optional<std::wstring> find(const std::wstring& name) {
    search_.extensions = executableExtensions(std::nullopt);
    search_.isFile = [this](const std::wstring& path) { return files_.contains(path); };
    search_.sameFile = [this](const std::wstring& a, const std::wstring& b) {
      return a == b || aliases_.contains({a, b});
    };
    return lookPath(name, search_);
  }

  ExecutableSearch search_;
  std::set<std::wstring> files_;
  // The order in a pair matters: lookPath passes the working directory's file first and the PATH
  // file second.
  std::set<std::pair<std::wstring, std::wstring>> aliases_;
};

TEST_F(LookPathTest, FindsTheFirstPathEntryWithAnExecutableExtension) {
  // The file in C:\empty has no extension, so it is no match and the search moves on to C:\tools.
  files_ = {L"C:\\tools\\ffmpeg.exe", L"D:\\later\\ffmpeg.exe", L"C:\\empty\\ffmpeg"};
  search_.path = L"C:\\empty;\"C:\\tools\";D:\\later\\";
  EXPECT_EQ(find(L"ffmpeg"), L"C:\\tools\\ffmpeg.exe");
  EXPECT_EQ(find(L"ffmpeg.exe"), L"C:\\tools\\ffmpeg.exe");
  EXPECT_EQ(find(L"ffprobe"), std::nullopt);
}

TEST_F(LookPathTest, NameWithADirectoryIsTriedAsItIs) {
  // The file in the working directory would cause a refusal in a PATH search; a name with a
  // separator returns before that comparison.
  files_ = {L"C:\\tools\\ffmpeg.exe", L".\\ffmpeg.exe"};
  search_.path = L"C:\\other";
  EXPECT_EQ(find(L"C:\\tools\\ffmpeg"), L"C:\\tools\\ffmpeg.exe");
  EXPECT_EQ(find(L"C:\\tools\\ffmpeg.exe"), L"C:\\tools\\ffmpeg.exe");
}

TEST_F(LookPathTest, ProgramInTheWorkingDirectoryNeverStandsInForThePathOne) {
  files_ = {L".\\ffmpeg.exe", L"C:\\tools\\ffmpeg.exe"};
  search_.path = L"C:\\tools";
  EXPECT_EQ(find(L"ffmpeg"), std::nullopt) << "a different file in the working directory";

  aliases_ = {{L".\\ffmpeg.exe", L"C:\\tools\\ffmpeg.exe"}};
  EXPECT_EQ(find(L"ffmpeg"), L"C:\\tools\\ffmpeg.exe") << "the working directory is C:\\tools";

  aliases_.clear();
  search_.searchWorkingDirectory = false;
  EXPECT_EQ(find(L"ffmpeg"), L"C:\\tools\\ffmpeg.exe") << "NoDefaultCurrentDirectoryInExePath";

  // With no match along PATH the loop runs out, and the working directory's match is not a result
  // by itself.
  files_ = {L".\\ffmpeg.exe"};
  search_.searchWorkingDirectory = true;
  EXPECT_EQ(find(L"ffmpeg"), std::nullopt) << "found in the working directory alone";
}

TEST_F(LookPathTest, RelativePathEntryIsRefused) {
  // The match in bin comes first and is relative, so the search ends there although C:\tools has a
  // match too.
  files_ = {L"bin\\ffmpeg.exe", L"C:\\tools\\ffmpeg.exe"};
  search_.path = L"bin;C:\\tools";
  EXPECT_EQ(find(L"ffmpeg"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::platform::windows
