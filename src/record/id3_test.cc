#include "record/id3.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

std::string tagged(std::string sizeBytes, std::size_t total) {
  std::string data = std::string("ID3\x04\x00\x00", 6) + sizeBytes;
  data.resize(total, 'a');
  return data;
}

TEST(StripID3Tags, RemovesOneLeadingTagAsAView) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t expectedLength;
  } cases[] = {
      {"worked example", tagged(std::string("\x00\x00\x02\x01", 4), 1000), 733},
      {"high bit of the last size byte kept", tagged(std::string("\x00\x00\x00\x80", 4), 200), 62},
      {"nine bytes", std::string("ID3\x04\x00\x00\x00\x00", 9), 9},
      {"tag fills the segment", tagged(std::string("\x00\x00\x00\x05", 4), 15), 15},
      {"one byte after the tag", tagged(std::string("\x00\x00\x00\x05", 4), 16), 1},
      {"tag claims more than there is", tagged(std::string("\x00\x00\x01\x00", 4), 50), 50},
      {"lower-case id3", "id3" + std::string(20, '\0'), 23},
      {"ID and another byte", "IDX" + std::string(20, '\0'), 23},
  };
  for (const auto& c : cases) {
    const std::string_view out = stripID3Tags(c.data);
    EXPECT_EQ(out.size(), c.expectedLength) << c.name;
    EXPECT_EQ(out.data() + out.size(), c.data.data() + c.data.size()) << c.name << ": not a view";
  }
}

}  // namespace
}  // namespace tarnwick
