#include "record/id3.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

std::string tagged(std::string sizeBytes, std::size_t total, std::string stray = "") {
  std::string data = stray + std::string("ID3\x04\x00\x00", 6) + sizeBytes;
  data.resize(total, 'a');
  return data;
}

const std::string kSize5("\x00\x00\x00\x05", 4);

TEST(StripID3Tags, RemovesOneLeadingTagAsAView) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t expectedLength;
  } cases[] = {
      {"worked example", tagged(std::string("\x00\x00\x02\x01", 4), 1000), 733},
      {"high bit of the last size byte kept", tagged(std::string("\x00\x00\x00\x80", 4), 200), 62},
      {"large tag removed whole", tagged(std::string("\x00\x01\x00\x00", 4), 20000), 3606},
      {"nine bytes", std::string("ID3\x04\x00\x00\x00\x00", 9), 9},
      {"tag fills the segment", tagged(kSize5, 15), 0},
      {"one byte after the tag", tagged(kSize5, 16), 1},
      {"tag claims more than there is", tagged(std::string("\x00\x00\x01\x00", 4), 50), 50},
      {"stray bytes before a version 4 tag", tagged(kSize5, 20, "\x01\x02"), 3},
      {"stray bytes before an older tag stay", tagged(kSize5, 20, "\x01\x02").replace(5, 1, "\x03"),
       20},
      {"ID3 far in is audio", tagged(kSize5, 60, std::string(20, '\xff')), 60},
      {"no tag", std::string("\xff\xf1\x50\x80", 4) + std::string(20, 'a'), 24},
      {"lower-case id3", "id3" + std::string(20, '\0'), 23},
      {"ID and another byte", "IDX" + std::string(20, '\0'), 23},
  };
  for (const auto& c : cases) {
    const std::string_view out = stripID3Tags(c.data);
    EXPECT_EQ(out.size(), c.expectedLength) << c.name;
    EXPECT_EQ(out.data() + out.size(), c.data.data() + c.data.size()) << c.name << ": not a view";
  }
}

TEST(CheckSegmentAudio, TakesOnlyWhatBeginsLikeAudioAfterTheTag) {
  const std::string adts("\xff\xf1\x50\x80", 4), ts("\x47\x40\x00\x10", 4);
  struct Case {
    const char* name;
    std::string data;
    bool audio;
  } cases[] = {
      {"ADTS after the tag", tagged(kSize5, 15) + adts, true},
      {"ADTS after stray bytes and the tag", tagged(kSize5, 16, "\x01") + adts, true},
      {"MPEG-TS after the tag", tagged(kSize5, 15) + ts, true},
      {"MPEG-TS without a tag", ts + "rest", true},
      {"a further tag after the tag", tagged(kSize5, 15) + tagged(kSize5, 15) + adts, true},
      {"tag past the end", tagged(std::string("\x00\x00\x01\x00", 4), 50), false},
      {"tag past the end after stray bytes",
       tagged(std::string("\x7f\x7f\x7f\x7f", 4), 400, "\x01"), false},
      {"an HTML page", "<!DOCTYPE html><html>Please sign in</html>", false},
      {"an HTML page after the tag", tagged(kSize5, 15) + "<html>", false},
      {"nothing after the tag", tagged(kSize5, 15), false},
      {"nothing at all", "", false},
      {"0xFF without the rest of the sync word", tagged(kSize5, 15) + "\xff\x00", false},
      {"a lone 0xFF", "\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkSegmentAudio(c.data).has_value(), c.audio) << c.name;
  }
  EXPECT_EQ(checkSegmentAudio("<html>").error().message(),
            "the segment is not audio: it begins with 3C 68 74 6D 6C 3E");
}

}  // namespace
}  // namespace tarnwick
