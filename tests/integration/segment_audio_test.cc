// The segment check on the chunk shapes the real service sends, made by the fake service from
// real audio: every whole form gives all of its audio and how long it plays, every damaged one
// is a failed fetch.
#include <gmock/gmock.h>

#include <fstream>

#include "integration/fixture.h"
#include "record/segment_fetch.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;

// How long `bytes` play, by the audio packets ffprobe counts in them (1024 samples at 44.1 kHz
// each, as the fake's chunks are made).
double playingTime(const std::filesystem::path& scratch, const std::string& bytes) {
  { std::ofstream(scratch, std::ios::binary) << bytes; }
  // The temporary stream above has flushed and closed the file by now, so ffprobe reads all of it.
  // The csv form without a section name prints the bare count, which std::stod can parse, and the
  // single quotes keep a path with spaces in one piece for the shell.
  const std::string packets = commandOutput(
      "ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets "
      "-of csv=p=0 '" +
      scratch.string() + "'");
  std::filesystem::remove(scratch);
  // std::stod makes this floating-point arithmetic: 43 packets give 43 * 1024 / 44100, about 0.998
  // seconds, where integers would give 0.
  return std::stod(packets) * 1024 / 44100;
}

class SegmentAudio : public ServiceTest {
 protected:
  // The status is fixed at 200, so the body alone decides whether the fetch counts as failed.
  Result<Segment> checked(const std::string& body) {
    return segmentFromAnswer(HttpResponse{.status = 200, .body = body});
  }
};

TEST_F(SegmentAudio, EveryWholeFormGivesAllItsAudioAndItsLength) {
  struct Form {
    const char* name;
    fake::SpaceScript space;
  } forms[] = {
      {"plain", {.id = "Plain"}},
      {"stray bytes before the tag", {.id = "Stray", .strayBytes = 3}},
      {"a larger tag", {.id = "Large", .extraTagBytes = 700}},
      {"a tag between frames", {.id = "Between", .tagBetweenFrames = true}},
      {"an ID3v2.3 tag", {.id = "V23", .chunkForm = "v23Tag"}},
      {"padding after the tag", {.id = "Padding", .chunkForm = "paddingAfterTag"}},
      {"lower-case id3 junk first", {.id = "Junk", .chunkForm = "id3Junk"}},
      {"stray bytes and an ID3v2.3 tag",
       {.id = "StrayV23", .strayBytes = 7, .chunkForm = "v23Tag"}},
      {"MPEG-TS", {.id = "Ts", .format = fake::SegmentFormat::MpegTs}},
  };
  for (Form& form : forms) {
    // Each form has its own id and so its own key, which lets all of them stay in the one fake
    // service.
    form.space.mediaKey = "28_" + form.space.id;
    service.addSpace(form.space);
    for (int sequence : {0, 1}) {
      SCOPED_TRACE(std::string(form.name) + ", chunk " + std::to_string(sequence));
      auto segment = checked(service.chunkBytes(form.space.id, sequence));
      ASSERT_TRUE(segment) << segment.error().message();
      const std::string audio = service.chunkAudio(form.space.id, sequence);
      // Byte equality catches both a leftover of a tag or stray bytes and a lost frame.
      EXPECT_EQ(segment->audio, audio);
      ASSERT_TRUE(segment->length);
      // One packet plays about 0.023 seconds, so this tolerance allows for rounding but not for a
      // count that is off by one.
      EXPECT_NEAR(segment->length->count(), playingTime(workDir / "chunk", audio), 1e-6);
    }
  }
}

TEST_F(SegmentAudio, DamagedChunksAreFailedFetches) {
  service.addSpace({.id = "Whole"});
  const std::string whole = service.chunkBytes("Whole", 0);
  const std::string audio = service.chunkAudio("Whole", 0);
  // What stands before the audio in a plain chunk, found by length: the chunk's size less the
  // audio's. This holds as long as the chunk ends with its audio.
  const std::string tag = whole.substr(0, whole.size() - audio.size());
  // The two messages tell two kinds of damage apart: "not audio" where no usable audio is found,
  // "breaks off" where good audio stops early, even if whole frames follow the gap.
  const struct {
    const char* name;
    std::string body;
    const char* says;
  } cases[] = {
      {"an ADTS sync word, then zeros", fake::damagedChunkBytes(fake::FailMode::AdtsSyncThenZeros),
       "not audio"},
      {"a tag, then HTML", fake::damagedChunkBytes(fake::FailMode::TagThenHtml), "not audio"},
      {"Gateway Timeout", fake::damagedChunkBytes(fake::FailMode::GatewayTimeoutText), "not audio"},
      {"a chunk cut in the middle of a frame", whole.substr(0, whole.size() - 100), "breaks off"},
      {"a chunk with zeros in its middle",
       whole.substr(0, whole.size() / 2) + std::string(4000, '\0') + whole.substr(whole.size() / 2),
       "breaks off"},
      {"a tag, then HTML, then a cut chunk", tag + "<html></html>" + whole.substr(0, 3000),
       "breaks off"},
  };
  for (const auto& c : cases) {
    auto segment = checked(c.body);
    // This must be an ASSERT, as the next line reads the error, which a successful result does not
    // have.
    ASSERT_FALSE(segment) << c.name;
    EXPECT_THAT(segment.error().message(), HasSubstr(c.says)) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::integration
