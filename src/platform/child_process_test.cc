// Child processes on POSIX systems (Windows has its own under tests/windows/unit/): both
// streams appended to the log, the exit status, a log name that is not a plain file, and what
// a child inherits.
#ifndef _WIN32
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/process.h"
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

// Descriptors the program has open without close-on-exec (as libraries open their sockets) stay
// out of every child: a watch's recording must not hold the watch's connections, and ffmpeg
// must not hold the chat's.
class InheritedDescriptors : public ::testing::Test {
 protected:
  // Moved past the low numbers that the child's own listing may use.
  void SetUp() override {
    file_ = highCopy(::open("/dev/null", O_RDONLY));  // no O_CLOEXEC on purpose
    socket_ = highCopy(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(file_, 0);
    ASSERT_GE(socket_, 0);
  }
  static int highCopy(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD, 100);  // F_DUPFD leaves close-on-exec off
    ::close(fd);
    return copy;
  }
  void TearDown() override {
    ::close(file_);
    ::close(socket_);
  }
  // A shell command listing the descriptors the shell started with, each followed by a space.
  static std::string listing() { return "echo /proc/$$/fd/* /"; }
  std::string leaked(const std::string& shown) const {
    std::string found;
    for (int fd : {file_, socket_}) {
      if (shown.find("/fd/" + std::to_string(fd) + " ") != std::string::npos) {
        found += std::to_string(fd) + " ";
      }
    }
    return found;
  }
  int file_ = -1;
  int socket_ = -1;
};

TEST_F(InheritedDescriptors, StayOutOfTheWatchsRecordings) {
  tarnwick::testing::TempWorkspace workspace;
  const fs::path log = workspace.dir / "talk.m4a.log";
  auto child = startChildProcess("/bin/sh", {"-c", listing()}, log);
  ASSERT_TRUE(child) << child.error().message();
  ASSERT_TRUE(waitForExit(**child));
  const std::string shown = readAll(log);
  EXPECT_NE(shown.find("/fd/2 "), std::string::npos) << shown;
  EXPECT_EQ(leaked(shown), "") << shown;
}

TEST_F(InheritedDescriptors, StayOutOfFFmpeg) {
  tarnwick::testing::TempWorkspace workspace;
  const fs::path out = workspace.dir / "fds.txt";
  auto status = runProcess("/bin/sh", {"-c", listing() + " >'" + out.string() + "'"});
  ASSERT_TRUE(status) << status.error().message();
  const std::string shown = readAll(out);
  EXPECT_NE(shown.find("/fd/2 "), std::string::npos) << shown;
  EXPECT_EQ(leaked(shown), "") << shown;
}

}  // namespace
}  // namespace tarnwick::platform
#endif
