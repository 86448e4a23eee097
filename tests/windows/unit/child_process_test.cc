// The watch's child processes on Windows, run for real under Wine against probe_child.exe
// (PROBE_CHILD): the exit status once it has ended, both output streams appended to the log,
// arguments passed unchanged, and the program's own file.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/wide_text-win32.h"
#include "windows_fixture.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;
using windows_testing::readAll;
using windows_testing::ScopedEnvironment;
using windows_testing::TempFolder;

// How the child ended, looking now and then for up to a minute.
std::optional<ExitStatus> waitForExit(ChildProcess& child) {
  // No value means that the child is still running, so 6000 looks 10 ms apart make up the minute;
  // the empty result after it fails the caller's assertion instead of hanging the run.
  for (int look = 0; look < 6000; ++look) {
    if (auto status = child.exitStatus()) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto child = ScopedEnvironment::get(L"PROBE_CHILD");
    // A fatal failure in SetUp keeps the test body from running, so no test uses an empty probe
    // path.
    ASSERT_TRUE(child) << "PROBE_CHILD names probe_child.exe";
    probe = narrow(*child);
  }

  std::string probe;
  TempFolder folder;
};

TEST_F(ChildProcessTest, AppendsBothStreamsToTheLogAndGivesTheExitCode) {
  const fs::path log = folder.path / "talk.m4a.log";
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the child starts.
  std::ofstream(log, std::ios::binary) << "earlier\n";
  auto child = startChildProcess(probe, {"say", "caf\xC3\xA9 \"quoted\" words", "7"}, log.string());
  ASSERT_TRUE(child) << child.error().message();
  EXPECT_GT((*child)->id(), 0);
  const auto status = waitForExit(**child);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 7);
  // The probe writes the same line to each stream, so the result does not depend on their order,
  // and the earlier line shows that the log was not truncated.
  EXPECT_EQ(readAll(log), "earlier\ncaf\xC3\xA9 \"quoted\" words\ncaf\xC3\xA9 \"quoted\" words\n");
}

TEST_F(ChildProcessTest, PassesEveryArgumentUnchanged) {
  const fs::path recorded = folder.path / "args";
  // Windows hands a program one command line, so quoting decides these cases: an empty argument, a
  // space, a final backslash that could escape a closing quote, a lone quote and non-ASCII text.
  const std::vector<std::string> args = {"", "two words", "back\\slash\\", "\"",
                                         "\xC3\xA9t\xC3\xA9"};
  std::vector<std::string> all = {"record", recorded.string(), "0"};
  all.insert(all.end(), args.begin(), args.end());
  auto child = startChildProcess(probe, all, (folder.path / "log").string());
  ASSERT_TRUE(child) << child.error().message();
  const auto status = waitForExit(**child);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  std::string expected;
  // The NUL after each argument keeps the empty one visible: it leaves a single byte at the start
  // of the file.
  for (const std::string& arg : args) expected += arg + '\0';
  EXPECT_EQ(readAll(recorded), expected);
}

TEST_F(ChildProcessTest, AMissingProgramOrLogFolderIsAnError) {
  // Both errors must come from the start itself, not from a later exit status.
  EXPECT_FALSE(startChildProcess((folder.path / "missing.exe").string(), {},
                                 (folder.path / "log").string()));
  EXPECT_FALSE(startChildProcess(probe, {"say", "x", "0"}, (folder.path / "no" / "log").string()));
}

TEST(OwnExecutablePath, IsThisProgramsFile) {
  const auto path = ownExecutablePath();
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(fs::path(widen(*path)).filename(), L"unit_tests.exe");
  EXPECT_TRUE(fs::exists(widen(*path)));
}

}  // namespace
}  // namespace tarnwick::platform
