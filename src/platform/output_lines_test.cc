/*
 * Feeds OutputLines chunks cut at awkward places and checks what reaches the handler, and when.
 */
#include "platform/output_lines.h"

#include <gmock/gmock.h>

#include "platform/process.h"

namespace tarnwick::platform {
namespace {

using ::testing::ElementsAre;

TEST(OutputLines, CutsWhatComesInPiecesIntoLines) {
  std::vector<std::string> lines;
  OutputLines reader([&](std::string_view line) { lines.emplace_back(line); });
  // The third piece stops between '\r' and '\n'; the fourth completes "end", adds an empty line
  // and leaves "last" waiting for end().
  for (std::string_view piece : {"out_time", "_us=1\nprogress=", "end\r", "\n\nlast"}) {
    reader.take(piece);
  }
  EXPECT_THAT(lines, ElementsAre("out_time_us=1", "progress=end", ""));
  reader.end();
  EXPECT_THAT(lines, ElementsAre("out_time_us=1", "progress=end", "", "last"));
  reader.end();
  EXPECT_EQ(lines.size(), 4u) << "nothing is left";
}

TEST(OutputLines, ALineWithoutEndComesInPiecesOfBoundedSize) {
  std::vector<std::size_t> sizes;
  OutputLines reader([&](std::string_view line) { sizes.push_back(line.size()); });
  // Two full pieces go out without a newline; the newline then sends the remaining 10 bytes.
  reader.take(std::string(2 * kChildLineMaxBytes + 10, 'x') + "\n");
  EXPECT_THAT(sizes, ElementsAre(kChildLineMaxBytes, kChildLineMaxBytes, 10));
}

}  // namespace
}  // namespace tarnwick::platform
