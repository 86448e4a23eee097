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
#include <random>
#include <thread>

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A fresh folder, removed afterwards.
struct Folder {
  Folder()
      : path(fs::temp_directory_path() /
             ("tarnwick-child-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// How the child ended, looking now and then for up to a minute.
std::optional<ExitStatus> waitForExit(ChildProcess& child) {
  for (int look = 0; look < 6000; ++look) {
    if (auto status = child.exitStatus()) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(ChildProcess, AppendsBothStreamsToTheLogAndGivesTheExitStatus) {
  Folder workspace;
  const fs::path log = workspace.path / "talk.m4a.log";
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
  Folder workspace;
  const fs::path target = workspace.path / "somebody-elses.txt";
  std::ofstream(target) << "theirs\n";
  const fs::path link = workspace.path / "link.log";
  fs::create_symlink(target, link);
  const fs::path fifo = workspace.path / "fifo.log";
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
