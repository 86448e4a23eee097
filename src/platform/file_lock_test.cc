// The lock that keeps two watches off one folder and two recordings off one name.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_path.h"
#include "testing/temp_workspace.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

// One process can play both holders because the lock belongs to the open file, and each tryTake
// opens the file anew.
TEST(FileLock, OneHolderAtATimeWhoseNoteOthersRead) {
  testing::TempWorkspace workspace;
  const std::string path = pathText(workspace.dir / "folder.lock");
  // The fallback is the opposite of the expected value, here and below, so an error from isHeld
  // fails the check too.
  ASSERT_EQ(FileLock::isHeld(path).value_or(true), false);  // nothing there yet

  auto first = FileLock::tryTake(path, "pid 4242\n");
  ASSERT_TRUE(first && *first) << (first ? "held elsewhere" : first.error().message());
  auto second = FileLock::tryTake(path, "pid 5353\n");
  ASSERT_TRUE(second) << second.error().message();
  // Contention is not an error: the result has a value, and the optional inside it is empty.
  EXPECT_FALSE(*second) << "two holders at once";
  EXPECT_EQ(FileLock::isHeld(path).value_or(false), true);
  EXPECT_EQ(FileLock::noteOf(path).value_or(""), "pid 4242\n");

  // This empties the optional inside the result, which runs the FileLock destructor.
  first->reset();  // released; the file stays and is free to take
  EXPECT_EQ(FileLock::isHeld(path).value_or(true), false);
  auto third = FileLock::tryTake(path, "pid 6464\n");
  ASSERT_TRUE(third && *third);
  EXPECT_EQ(FileLock::noteOf(path).value_or(""), "pid 6464\n");

  (*third)->releaseAndRemove();
  EXPECT_FALSE(fs::exists(workspace.dir / "folder.lock"));
}

#ifndef _WIN32
TEST(FileLock, ALinkOrAFolderIsNoLockFile) {
  testing::TempWorkspace workspace;
  std::ofstream(workspace.dir / "target") << "theirs";
  fs::create_symlink(workspace.dir / "target", workspace.dir / "link.lock");
  fs::create_directory(workspace.dir / "folder.lock");
  for (const char* name : {"link.lock", "folder.lock"}) {
    auto taken = FileLock::tryTake(pathText(workspace.dir / name), "pid 1\n");
    EXPECT_FALSE(taken) << name;
  }
  // Taking a lock truncates the file and writes the note, so a followed link would have cost the
  // target its text.
  std::ifstream target(workspace.dir / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "theirs");
}

// A holder that is killed (a crash, an out-of-memory kill, a reboot) leaves the lock free.
TEST(FileLock, EndsWithItsHoldersProcess) {
  testing::TempWorkspace workspace;
  const std::string path = pathText(workspace.dir / "folder.lock");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child takes the lock after the fork, so the parent has no inherited descriptor that would
  // keep it alive after the kill.
  const pid_t holder = ::fork();
  if (holder == 0) {
    auto taken = FileLock::tryTake(path, "child\n");
    // A failure is reported as 'n', so the parent's read returns then as well.
    const char done = taken && *taken ? 'y' : 'n';
    (void)!::write(ready[1], &done, 1);
    ::pause();  // killed below, still holding it
    ::_exit(0);
  }
  char done = 0;
  // Waits until the child has tried the lock; without this isHeld could run too early.
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ASSERT_EQ(done, 'y');
  EXPECT_EQ(FileLock::isHeld(path).value_or(false), true);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // The child has been reaped by now, so its descriptors are closed and the lock has gone with
  // them.
  EXPECT_EQ(FileLock::isHeld(path).value_or(true), false);
  auto taken = FileLock::tryTake(path, "after\n");
  EXPECT_TRUE(taken && *taken);
  ::close(ready[0]);
  ::close(ready[1]);
}
#endif

}  // namespace
}  // namespace tarnwick::platform
