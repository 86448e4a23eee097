#include "record/work_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/file_path.h"
#include "record/temp_file.h"
#include "testing/temp_workspace.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// A second Ctrl+C ends the program at once, while other threads may still be writing a cover
// or holding the segment file open: the temporaries go all the same, the captured audio stays.
TEST(WorkFilesEndAtOnce, RemovesTemporariesStillOpenAndKeepsCapturedAudio) {
  testing::TempWorkspace workspace;
  const std::string dir = pathText(workspace.dir);
  WorkFiles files;
  auto coverBeingWritten = TempFile::create(dir, "cover_", ".jpg", &files);
  auto closedTemporary = TempFile::create(dir, "lock-", ".tmp", &files);
  auto segments = TempFile::create(dir, "tarn-", ".ts", &files, WorkFiles::Kind::kCapturedAudio);
  ASSERT_TRUE(coverBeingWritten && closedTemporary && segments);
  ASSERT_TRUE(coverBeingWritten->append("picture"));
  ASSERT_TRUE(closedTemporary->close());
  ASSERT_TRUE(segments->append("audio"));

  EXPECT_EQ(files.audioToName(), std::vector<std::string>{segments->path()});
  files.removeTemporaries();
  // What the end of the process does to the files still open: they close, and nothing more.
  EXPECT_TRUE(coverBeingWritten->append(" and more")) << "the writer is not disturbed";
  coverBeingWritten->keep();
  closedTemporary->keep();
  segments->keep();

  EXPECT_FALSE(fs::exists(filePath(coverBeingWritten->path())));
  EXPECT_FALSE(fs::exists(filePath(closedTemporary->path())));
  EXPECT_TRUE(fs::exists(filePath(segments->path())));
}

}  // namespace
}  // namespace tarnwick
