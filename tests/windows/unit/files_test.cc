// Windows file and path rules, run for real under Wine: exclusive creation (which the old C
// runtime's fopen lacks), moves that never replace, and output paths with drives and
// backslashes.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "naming/output_path.h"
#include "record/temp_file.h"
#include "windows_fixture.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using windows_testing::readAll;
using windows_testing::TempFolder;

TEST(WindowsFiles, NewFileIsCreatedOnlyWhereNothingIs) {
  TempFolder folder;
  const std::string path = (folder.path / "new.bin").string();
  std::FILE* file = platform::openNewFile(path);
  ASSERT_NE(file, nullptr) << errno;
  ASSERT_EQ(std::fputs("first\n", file), 0);  // binary: no CR added
  std::fclose(file);

  // Cleared so that EEXIST below can only come from the second open.
  errno = 0;
  EXPECT_EQ(platform::openNewFile(path), nullptr);
  EXPECT_EQ(errno, EEXIST);
  // The refused open must also leave the content alone, neither truncated nor rewritten.
  EXPECT_EQ(readAll(path), "first\n");
}

TEST(WindowsFiles, TempFilesAndOutputChecksWork) {
  TempFolder folder;
  auto temp = TempFile::create(folder.path.string(), "tarn-", ".ts");
  ASSERT_TRUE(temp) << temp.error().message();
  ASSERT_TRUE(temp->append("segment"));
  // Closed before the read back by path, so the check sees the finished file.
  ASSERT_TRUE(temp->close());
  EXPECT_EQ(readAll(temp->path()), "segment");

  const std::string output = (folder.path / "talk.m4a").string();
  EXPECT_TRUE(naming::checkOutputTarget(output));
  EXPECT_FALSE(fs::exists(output)) << "the probe is removed";
  // The target's folder does not exist, so the check must fail, not only when the file itself is
  // unusable.
  EXPECT_FALSE(naming::checkOutputTarget((folder.path / "missing" / "talk.m4a").string()));
}

TEST(WindowsFiles, MoveNeverReplaces) {
  TempFolder folder;
  // Each temporary stream is destroyed at the end of its statement, so both files are written and
  // closed before the moves.
  std::ofstream(folder.path / "a") << "a";
  std::ofstream(folder.path / "b") << "b";
  const auto taken =
      platform::moveWithoutReplacing((folder.path / "a").string(), (folder.path / "b").string());
  ASSERT_FALSE(taken);
  // The flag sets a taken name apart from other failures, and "b" must still hold its own text.
  EXPECT_TRUE(taken.error().alreadyExists);
  EXPECT_EQ(readAll(folder.path / "b"), "b");
  // The same source moves to a free name, which also shows that the refused move left "a" in
  // place.
  EXPECT_TRUE(
      platform::moveWithoutReplacing((folder.path / "a").string(), (folder.path / "c").string()));
  EXPECT_EQ(readAll(folder.path / "c"), "a");
  EXPECT_FALSE(fs::exists(folder.path / "a"));
}

TEST(WindowsPaths, OutputsWithDrivesAndBackslashes) {
  struct Case {
    std::string output, cwd, absolute;
  };
  // A relative output is joined to cwd, then "..", "." and slashes are normalised: "..\talk.m4a"
  // in C:\work\here drops "here" and gives C:\work\talk.m4a. An output with its own drive or a
  // \\host\share root ignores cwd, so D:\work leaves no trace in C:\talk.m4a.
  const Case cases[] = {
      {"out\\sub\\talk.m4a", "C:\\work", "C:\\work\\out\\sub\\talk.m4a"},
      {"out/sub/talk.m4a", "C:\\work", "C:\\work\\out\\sub\\talk.m4a"},
      {"C:\\rec\\..\\talk.m4a", "D:\\work", "C:\\talk.m4a"},
      {"..\\talk.m4a", "C:\\work\\here", "C:\\work\\talk.m4a"},
      {"\\\\host\\share\\talk.m4a", "C:\\work", "\\\\host\\share\\talk.m4a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(naming::makeAbsolute(c.output, c.cwd), c.absolute) << c.output << " in " << c.cwd;
  }
  // The only dot is in the folder name a.d; the last component, talk, has no extension.
  EXPECT_EQ(naming::splitExtension("C:\\a.d\\talk").extension, "");
  EXPECT_EQ(naming::partialOutputPath("C:\\rec\\talk.m4a"), "C:\\rec\\talk_partial.m4a");
}

}  // namespace
}  // namespace tarnwick
