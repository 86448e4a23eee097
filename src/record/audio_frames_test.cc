/*
 * Checks readSegmentAudio against segments built in memory. Small builders make ADTS frames, ID3
 * tags and MPEG-TS packets, and the table rows join them with junk or text into one segment each.
 * The first test expects a start offset and a playing time, the second a refusal whose message
 * contains a given text. The expected offsets are sums of the builders' sizes, so a changed
 * default size means new numbers in the rows.
 */
#include "record/audio_frames.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "testing/adts_audio.h"

namespace tarnwick {
namespace {

using ::testing::HasSubstr;

using testing::adtsFrame;

// Each frame is 10 bytes longer than the one before, so the reader has to take every step from
// that frame's own header. Three frames make 180 + 190 + 200 = 570 bytes, the offset where several
// rows below expect the break.
std::string adtsFrames(int count) {
  std::string frames;
  for (int i = 0; i < count; ++i) frames += adtsFrame(180 + 10 * i);
  return frames;
}

// An ID3v2 tag of `version` with a body of `bodyBytes` bytes.
std::string id3Tag(char version = 4, std::size_t bodyBytes = 63) {
  // A list of characters, because a string literal would end at its first zero byte. With the four
  // size bytes that follow, the header takes 10 bytes, so the default tag is 73 long.
  std::string tag = {'I', 'D', '3', version, '\0', '\0'};
  // The size leaves the header out and is stored 7 bits to a byte, highest first: 1000 becomes 0,
  // 0, 7, 104, as 7 * 128 + 104 = 1000.
  for (int shift = 21; shift >= 0; shift -= 7)
    tag.push_back(static_cast<char>(bodyBytes >> shift & 0x7F));
  return tag + std::string(bodyBytes, 'p');
}

// A packet of MPEG-TS with payload only, PID 256, filled with `fill`.
std::string tsPacket(char fill = '\xff') {
  // The payload unit start bit (0x40 of the second byte) is clear, so tsAudioLength finds no audio
  // stream in these packets.
  std::string packet = {'\x47', '\x01', '\x00', '\x10'};
  packet.resize(188, fill);
  return packet;
}

constexpr double kFrameSeconds = testing::kAdtsFrameSeconds;

struct Case {
  const char* name;
  std::string data;
  std::optional<std::size_t> start;  // nothing: refused
  double frames = 0;                 // the length it tells, in frames of 1024 samples
};

TEST(ReadSegmentAudio, FindsTheFrameChainAfterTagsAndStrayBytes) {
  const std::string frames = adtsFrames(3);
  // Starts add up what precedes the first frame: 3 + 27 + 73 = 103 for the lower-case junk. Frames
  // count blocks of 1024 samples, so a frame holding two blocks counts twice.
  const Case cases[] = {
      {"frames alone", frames, 0, 3},
      {"after a version 4 tag", id3Tag() + frames, 73, 3},
      {"after a version 3 tag with stray bytes before it", "\x01\x02" + id3Tag(3) + frames, 75, 3},
      {"after a version 2 tag", id3Tag(2) + frames, 73, 3},
      {"padding after the tag that its size leaves out", id3Tag() + std::string(16, '\0') + frames,
       89, 3},
      {"seven stray bytes and no tag", std::string(7, '\x05') + frames, 7, 3},
      {"lower-case id3 junk before the tag", "id3" + std::string(27, '\x01') + id3Tag() + frames,
       103, 3},
      {"two tags in front", id3Tag() + id3Tag(3, 5) + frames, 88, 3},
      {"tags between the frames and at the end",
       adtsFrame() + id3Tag() + adtsFrame() + adtsFrame(9, false, 2) + id3Tag(4, 0), 0, 4},
      {"frames with CRC", adtsFrame(60, true) + adtsFrame(9, true), 0, 2},
      {"one frame", id3Tag() + adtsFrame(), 73, 1},
      {"MPEG-TS packets", tsPacket() + tsPacket(), 0, -1},
      {"MPEG-TS after a tag", id3Tag() + tsPacket() + tsPacket('G'), 73, -1},
  };
  for (const Case& c : cases) {
    auto audio = readSegmentAudio(c.data);
    ASSERT_TRUE(audio) << c.name << ": " << audio.error().message();
    EXPECT_EQ(audio->start, *c.start) << c.name;
    // A negative count marks audio that must be accepted without a length.
    if (c.frames < 0) {
      EXPECT_FALSE(audio->length) << c.name << ": packets that carry no ADTS tell no length";
    } else {
      ASSERT_TRUE(audio->length) << c.name;
      EXPECT_NEAR(audio->length->count(), c.frames * kFrameSeconds, 1e-9) << c.name;
    }
  }
}

// A chain that fails after a single element is no start, and the search goes on; after two or
// more, the error names the break, such as 2 * 188 = 376 for the cut packet.
TEST(ReadSegmentAudio, RefusesWhatIsNoWholeAudio) {
  const std::string frames = adtsFrames(3);
  const struct {
    const char* name;
    std::string data;
    const char* says;
  } cases[] = {
      {"an ADTS sync word, then zeros", std::string("\xff\xf1", 2) + std::string(4000, '\0'),
       "not audio: it begins with FF F1 00"},
      {"a frame header, then zeros", adtsFrame(16) + std::string(4000, '\0'), "not audio"},
      {"an empty tag, then an HTML page",
       id3Tag(4, 0) + "ID3<!DOCTYPE html><html>Something went wrong</html>",
       "not audio: it begins with 49 44 33 3C"},
      {"a gateway's error text", "Gateway Timeout: " + std::string(400, '.'), "not audio"},
      {"an error in JSON behind a G",
       R"(G{"errors":[{"message":"Internal error"}]})" + std::string(380, ' '), "not audio"},
      {"text that happens to have a G every 188 bytes",
       "G" + std::string(187, 'a') + "G" + std::string(187, 'b'), "not audio"},
      {"an HTML page", "<!DOCTYPE html><html>Please sign in</html>",
       "not audio: it begins with 3C 21 44 4F"},
      {"frames, then zeros", frames + std::string(4000, '\0'), "breaks off at byte 570 of 4570"},
      {"frames, then a tag, then HTML", frames + id3Tag() + "<html>", "breaks off at byte 643"},
      {"a last frame cut short", frames + adtsFrame().substr(0, 100), "breaks off at byte 570"},
      {"MPEG-TS, its last packet cut short", tsPacket() + tsPacket() + tsPacket().substr(0, 50),
       "breaks off at byte 376"},
      {"audio only after more than 4 KB of junk", std::string(4200, '\x05') + frames, "not audio"},
      {"a tag that claims more than there is", id3Tag(4, 1000).substr(0, 100) + frames,
       "the segment's ID3 tag claims 1010 bytes, but the segment has 670"},
      {"a tag alone", id3Tag(), "holds no audio"},
      {"nothing", "", "holds no audio"},
      {"one MPEG-TS packet", tsPacket(), "not audio"},
  };
  for (const auto& c : cases) {
    auto audio = readSegmentAudio(c.data);
    // The start is read only when the assertion fails, which is when there is a value.
    ASSERT_FALSE(audio) << c.name << ": taken for audio from byte " << audio->start;
    EXPECT_THAT(audio.error().message(), HasSubstr(c.says)) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
