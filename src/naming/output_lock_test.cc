#include "naming/output_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "naming/output_path.h"
#include "testing/string_console.h"
#include "testing/temp_workspace.h"

namespace tarnwick::naming {
namespace {

class OutputLockTest : public ::testing::Test {
 protected:
  Result<OutputLock> hold() {
    return holdOutputName(
        output, entryExists, [] { return std::string("20250131-235959"); }, console);
  }
  // Holds `path` as another running recording would (a lock taken apart from this one's).
  platform::FileLock holdElsewhere(const std::string& path) {
    auto taken = platform::FileLock::tryTake(outputLockPath(path), "another recording");
    EXPECT_TRUE(taken && *taken);
    return std::move(**taken);
  }
  std::string stamped(std::string_view stamp) const { return stampedPath(output, stamp); }

  testing::TempWorkspace workspace;
  testing::StringConsole console;
  const std::string output = (workspace.dir / "talk.m4a").string();
};

// The name asked for is held from the start, by a lock file beside it that goes with the hold.
TEST_F(OutputLockTest, HoldsTheNameAndRemovesItsLockFileAtTheEnd) {
  EXPECT_EQ(outputLockPath(output), output + ".tarn-lock");
  {
    auto held = hold();
    ASSERT_TRUE(held) << held.error().message();
    EXPECT_EQ(held->path(), output);
    const Result<bool> isHeld = platform::FileLock::isHeld(outputLockPath(output));
    ASSERT_TRUE(isHeld);
    EXPECT_TRUE(*isHeld);
  }
  EXPECT_FALSE(std::filesystem::exists(outputLockPath(output)));
  EXPECT_EQ(console.text(), "");
}

// A second recording of the same name takes a stamped one at once and says so; one more takes
// the next; a name that another recording finished meanwhile is not taken either.
TEST_F(OutputLockTest, ASecondRecordingTakesAStampedNameAndSaysSo) {
  struct Case {
    const char* name;
    std::vector<std::string> heldElsewhere;
    std::vector<std::string> existing;
    std::string taken;
    std::string printed;
  } cases[] = {
      {"HeldByAnother",
       {output},
       {},
       stamped("20250131-235959"),
       "[*] Another recording is writing " + output + ", using: " + stamped("20250131-235959") +
           "\n"},
      {"StampedNameHeldToo",
       {output, stamped("20250131-235959")},
       {},
       stamped("20250131-235959-2"),
       "[*] Another recording is writing " + output + ", using: " + stamped("20250131-235959-2") +
           "\n"},
      {"FinishedMeanwhile",
       {},
       {output},
       stamped("20250131-235959"),
       "[*] File exists, using: " + stamped("20250131-235959") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<platform::FileLock> others;
    for (const std::string& path : c.heldElsewhere) others.push_back(holdElsewhere(path));
    for (const std::string& path : c.existing) std::ofstream(path) << "finished";
    {
      auto held = hold();
      ASSERT_TRUE(held) << held.error().message();
      EXPECT_EQ(held->path(), c.taken);
      EXPECT_EQ(console.take(), c.printed);
    }
    for (const std::string& path : c.existing) std::filesystem::remove(path);
    for (platform::FileLock& other : others) other.releaseAndRemove();
    for (const auto& entry : std::filesystem::directory_iterator(workspace.dir)) {
      EXPECT_NE(entry.path().extension(), ".tarn-lock") << entry.path();
    }
  }
}

}  // namespace
}  // namespace tarnwick::naming
