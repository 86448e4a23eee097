// Child processes on POSIX systems (Windows has its own under tests/windows/unit/): both
// streams appended to the log, the exit status, and a log name that is not a plain file.
#ifndef _WIN32
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "testing/temp_workspace.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// How the child ended, looking now and then for up to a minute.
std::optional<ExitStatus> waitForExit(ChildProcess& child) {
  for (int look = 0; look < 6000; ++look) {
    if (auto status = child.exitStatus()) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(ChildProcess, AppendsBothStreamsToTheLogAndGivesTheExitStatus) {
  tarnwick::testing::TempWorkspace workspace;
  const fs::path log = workspace.dir / "talk.m4a.log";
  std::ofstream(log) << "earlier\n";
  auto child = startChildProcess("/bin/sh", {"-c", "echo out; echo err >&2; exit 7"}, log);
  ASSERT_TRUE(child) << child.error().message();
  const auto status = waitForExit(**child);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 7);
  EXPECT_EQ(readAll(log), "earlier\nout\nerr\n");
}

// A link or a FIFO put at the log's name: nothing is written through it, nothing waits on it,
// and nothing starts.
TEST(ChildProcess, ALogNameThatIsNoPlainFileIsRefused) {
  tarnwick::testing::TempWorkspace workspace;
  const fs::path target = workspace.dir / "somebody-elses.txt";
  std::ofstream(target) << "theirs\n";
  const fs::path link = workspace.dir / "link.log";
  fs::create_symlink(target, link);
  const fs::path fifo = workspace.dir / "fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& log : {link, fifo}) {
    auto child = startChildProcess("/bin/sh", {"-c", "echo written"}, log.string());
    ASSERT_FALSE(child) << log;
    EXPECT_NE(child.error().message().find("cannot open the log " + log.string()),
              std::string::npos)
        << child.error().message();
  }
  EXPECT_EQ(readAll(target), "theirs\n");
}

}  // namespace
}  // namespace tarnwick::platform
#endif
