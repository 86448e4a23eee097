/*
 * Checks the order and tallies of held live segments against real files in a temporary directory.
 * The fixture starts with a held file in place and sequences 0 and 1 pending; each test appends
 * short text chunks, releases the held file and reads the segment file back. One test covers a
 * full release, the other a held file deleted beforehand.
 */
#include "record/live_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/file_path.h"
#include "testing/temp_workspace.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const std::string& path) {
  std::ifstream in(filePath(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Segment chunk(std::string audio) { return {.audio = std::move(audio), .length = AudioSeconds(1)}; }

// A late join with --from-start: live chunks held back while the start is fetched, then put
// after it.
class HeldLiveChunksTest : public ::testing::Test {
 protected:
  HeldLiveChunksTest()
      : capture(std::move(TempFile::create(pathText(workspace.dir), "tarn-", ".ts").value())) {
    auto held = TempFile::create(pathText(workspace.dir), "tarn-", ".ts");
    // Read before the move below, after which the capture owns the file.
    heldPath = held->path();
    capture.holdLiveChunks(std::move(*held), 2);
    capture.setEarlyPendingFrom(0);
  }

  std::vector<std::string> filesLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(workspace.dir)) {
      if (entry.is_regular_file()) names.push_back(pathText(entry.path().filename()));
    }
    return names;
  }

  testing::TempWorkspace workspace;
  LiveCapture capture;
  std::string heldPath;
};

TEST_F(HeldLiveChunksTest, GoAfterTheStartAndTheirFileIsGone) {
  // Live and early appends alternate on purpose: the L chunks go to the held file, so the segment
  // file holds just E0E1 until the release.
  ASSERT_TRUE(capture.appendLive(chunk("L2")));
  ASSERT_TRUE(capture.appendEarly(chunk("E0"), 0));
  ASSERT_TRUE(capture.appendLive(chunk("L3")));
  ASSERT_TRUE(capture.appendEarly(chunk("E1"), 1));

  ASSERT_TRUE(capture.releaseHeldLive());

  EXPECT_EQ(contentsOf(capture.segmentsPath()), "E0E1L2L3");
  // Two early and two held chunks make 4 only if the release adds the held tally.
  EXPECT_EQ(capture.writtenAudio().segments, 4u);
  // Windows keeps no file that was still open when it was removed.
  EXPECT_FALSE(fs::exists(filePath(heldPath)));
  EXPECT_EQ(filesLeft(),
            std::vector<std::string>{pathText(filePath(capture.segmentsPath()).filename())});
}

TEST_F(HeldLiveChunksTest, ThatCannotBeReadAreNotTakenForNone) {
  ASSERT_TRUE(capture.appendEarly(chunk("E0"), 0));
  ASSERT_TRUE(capture.appendLive(chunk("L2")));
  // With the path gone, reopening it for the copy fails; taken for an empty file, it would lose L2
  // without an error.
  removeFileQuietly(heldPath);

  const Status released = capture.releaseHeldLive();

  ASSERT_FALSE(released);
  EXPECT_NE(released.error().message().find("live segments kept in " + heldPath), std::string::npos)
      << released.error().message();
  EXPECT_EQ(contentsOf(capture.segmentsPath()), "E0");
}

}  // namespace
}  // namespace tarnwick
