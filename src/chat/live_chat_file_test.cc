#include "chat/live_chat_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_workspace.h"

namespace tarnwick {
namespace {

constexpr std::uint64_t kMB = 1024 * 1024;

TEST(ChatDiskReserve, Is256MBOrFivePercentOfASmallDisk) {
  struct Case {
    std::uint64_t capacity;
    std::uint64_t reserve;
  } cases[] = {
      {std::uint64_t{1} << 40, 256 * kMB},  // 1 TB
      {10240 * kMB, 256 * kMB},             // 10 GB: 5% would be 512 MB
      {5120 * kMB, 256 * kMB},              // 5 GB: 5% is the same
      {1024 * kMB, 1024 * kMB / 20},        // 1 GB: 51.2 MB
      {60 * kMB, 3 * kMB},
      {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(chatDiskReserve(c.capacity), c.reserve) << c.capacity;
}

class LiveChatFileOnADisk : public ::testing::Test {
 protected:
  // A file on a 1 GB disk (reserve 51.2 MB) whose free space is `free`, asked for in `asked`.
  Result<LiveChatFile> open() {
    return LiveChatFile::open(path, {.diskSpace = [this](const std::string& folder) {
                                ++asked;
                                EXPECT_EQ(folder, workspace.dir.string());
                                return readable ? std::optional<DiskSpace>(DiskSpace{
                                                      .capacity = 1024 * kMB, .available = free})
                                                : std::nullopt;
                              }});
  }

  testing::TempWorkspace workspace;
  const std::string path = (workspace.dir / "talk_live_chat.txt").string();
  std::uint64_t free = 52 * kMB;
  bool readable = true;
  int asked = 0;
};

// The chat keeps writing while the disk has more than its reserve free, and stops with an error
// that says why once it would take from the reserve; a disk it cannot read is not held against
// it.
TEST_F(LiveChatFileOnADisk, StopsAtTheReserveOfFreeSpace) {
  auto file = open();
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(file->append("Anna: hello"));
  free = 51 * kMB;  // below 51.2 MB; read again only after 64 KB written
  const std::string text(1000, 't');
  int written = 1;
  Status appended;
  while ((appended = file->append(text))) ++written;
  EXPECT_EQ(appended.error().message(),
            "the disk of " + workspace.dir.string() +
                " has less than 51.2 MB free, which is kept for the audio");
  const std::uint64_t size = std::filesystem::file_size(path);
  EXPECT_GE(size, kChatDiskCheckBytes);
  EXPECT_LE(size, kChatDiskCheckBytes + 1024);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(file->append("after"));  // the file takes nothing more
  EXPECT_EQ(std::filesystem::file_size(path), size);

  readable = false;
  auto unread = open();
  ASSERT_TRUE(unread);
  EXPECT_TRUE(unread->append("Bo: the disk cannot be read"));
}

}  // namespace
}  // namespace tarnwick
