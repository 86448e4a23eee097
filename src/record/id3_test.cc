/*
 * Runs id3TagAt over a table of handmade headers, comparing the tag's end and completeness, or the
 * absence of a tag.
 */
#include "record/id3.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

// The version is appended as a raw byte, not a digit. The explicit length of 2 is needed because a
// plain literal would end at its first zero byte.
std::string header(char version, std::string size) {
  return std::string("ID3") + version + std::string("\x00\x00", 2) + size;
}

// An expected end is offset + 10 header bytes + size: size 5 gives 15 at offset 0 and 17 at offset
// 2. In the worked example the size is 257, so the tag ends at 267, within 1000 bytes of data.
TEST(Id3TagAt, ReadsTheHeaderOfAnyVersion) {
  const std::string kSize5("\x00\x00\x00\x05", 4);
  struct Case {
    const char* name;
    std::string data;
    std::size_t at;
    std::optional<Id3Tag> tag;
  } cases[] = {
      {"version 4", header(4, kSize5) + "12345", 0, Id3Tag{15, true}},
      {"version 3, a few bytes in", "ab" + header(3, kSize5) + "12345", 2, Id3Tag{17, true}},
      {"version 2", header(2, kSize5) + "12345xyz", 0, Id3Tag{15, true}},
      // The size bytes are taken whole: a high bit that is set makes the tag no shorter.
      {"high bit of the last size byte kept", header(4, std::string("\x00\x00\x00\x80", 4)), 0,
       Id3Tag{138, false}},
      {"worked example", header(4, std::string("\x00\x00\x02\x01", 4)) + std::string(990, 'a'), 0,
       Id3Tag{267, true}},
      {"claims more than there is", header(4, std::string("\x7f\x7f\x7f\x7f", 4)), 0,
       Id3Tag{268435465, false}},
      {"nine bytes", header(4, kSize5).substr(0, 9), 0, std::nullopt},
      {"version 5 is none", header(5, kSize5), 0, std::nullopt},
      {"revision 255 is none", std::string("ID3\x04\xff\x00", 6) + kSize5, 0, std::nullopt},
      {"lower-case id3", "id3" + std::string(20, '\0'), 0, std::nullopt},
      {"ID and another byte", "IDX" + std::string(20, '\0'), 0, std::nullopt},
      {"past the end", header(4, kSize5), 40, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Id3Tag> tag = id3TagAt(c.data, c.at);
    // Once presence agrees, skipping an empty result also guards the reads of c.tag below.
    ASSERT_EQ(tag.has_value(), c.tag.has_value()) << c.name;
    if (!tag) continue;
    EXPECT_EQ(tag->end, c.tag->end) << c.name;
    EXPECT_EQ(tag->complete, c.tag->complete) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
