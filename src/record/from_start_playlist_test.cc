/*
 * Checks the address, chunk-name and snapshot helpers with text in and values out. The address
 * tests go from a live playlist to its master, then from a master's body to the media playlist it
 * names. The snapshot tests build chunk names with a shared helper, so an expected URI can be
 * rebuilt from its sequence number. Refusals are checked through has_value() alone, not by their
 * message.
 */
#include "record/from_start_playlist.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr char kLive[] =
    "https://prod-fastly-us-east-1.video.pscp.tv/Transcoding/v1/hls/KEY/non_transcode/us-east-1/"
    "periscope-replay-direct-prod-us-east-1-public/audio-space/dynamic_playlist.m3u8?type=live";

TEST(MasterPlaylistAddress, ReplacesTheFileNameAndDropsTheQuery) {
  EXPECT_EQ(masterPlaylistAddress(kLive).value(),
            "https://prod-fastly-us-east-1.video.pscp.tv/Transcoding/v1/hls/KEY/non_transcode/"
            "us-east-1/periscope-replay-direct-prod-us-east-1-public/audio-space/"
            "master_playlist.m3u8");
}

TEST(MasterPlaylistAddress, KeepsThePrefixOfTheName) {
  for (const char* prefix : {"tw_", "x2_"}) {
    EXPECT_EQ(masterPlaylistAddress(std::string("https://h/a/audio-space/") + prefix +
                                    "dynamic_playlist.m3u8?type=live")
                  .value(),
              std::string("https://h/a/audio-space/") + prefix + "master_playlist.m3u8")
        << prefix;
  }
}

// Each address misses the accepted shape in one way, such as another file name, plain http, no
// scheme and host, a prefix that does not end in an underscore, or extra text after ".m3u8".
TEST(MasterPlaylistAddress, RefusesOtherShapes) {
  for (const char* address :
       {"https://host/a/playlist_123.m3u8?type=replay",
        "http://host/a/dynamic_playlist.m3u8?type=live", "dynamic_playlist.m3u8", "",
        "https://host/a/tw-dynamic_playlist.m3u8", "https://host/a/twdynamic_playlist.m3u8",
        "https://host/a/../dynamic_playlist.m3u8x"}) {
    EXPECT_FALSE(masterPlaylistAddress(address).has_value()) << address;
  }
}

TEST(VariantPlaylistAddress, ResolvesTheVariantAgainstTheMaster) {
  const std::string master = "https://media.host:8443/a/b/master_playlist.m3u8";
  struct Case {
    const char* uri;
    const char* expected;
  };
  for (const Case& c : {
           Case{"/Transcoding/v1/hls/K/transcode/r/d/T/audio-space/playlist_1.m3u8",
                "https://media.host:8443/Transcoding/v1/hls/K/transcode/r/d/T/audio-space/"
                "playlist_1.m3u8"},
           Case{"playlist_2.m3u8", "https://media.host:8443/a/b/playlist_2.m3u8"},
           Case{"https://other/p.m3u8", "https://other/p.m3u8"},
       }) {
    // The line endings are mixed on purpose: a "\r" left on the tag line must not disturb the URI
    // read after it.
    const std::string body =
        std::string("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\r\n") + c.uri + "\n";
    EXPECT_EQ(variantPlaylistAddress(master, body).value(), c.expected);
  }
  // A valid header without a variant fails just as an HTML page does, so callers never get an
  // empty address.
  EXPECT_FALSE(variantPlaylistAddress(master, "#EXTM3U\n#EXT-X-VERSION:6\n").has_value());
  EXPECT_FALSE(variantPlaylistAddress(master, "<html>busy</html>").has_value());
}

TEST(ChunkSequenceNumber, ReadsTheSequenceOfChunkNames) {
  EXPECT_EQ(chunkSequenceNumber("chunk_1700000000123456789_42_a.aac"), 42);
  EXPECT_EQ(chunkSequenceNumber("https://h/x/chunk_1700000000123456789_0_a.aac?x=1"), 0);
  // In turn: no sequence at all, a letter in the timestamp, another leading word, a negative
  // number, an empty one, and one too large for 64 bits.
  for (const char* name :
       {"chunk_1700000000123456789_a.aac", "chunk_17x_5_a.aac", "segment_1_2_a.aac",
        "chunk_1_-4_a.aac", "chunk_1__a.aac", "chunk_1_99999999999999999999999_a.aac"}) {
    EXPECT_FALSE(chunkSequenceNumber(name).has_value()) << name;
  }
}

std::string chunk(int sequence) {
  return "chunk_1700000000000000000_" + std::to_string(sequence) + "_a.aac";
}

TEST(EarlyPartOf, TakesEachChunkBeforeTheLivePartOnceInOrder) {
  // The input is out of order and lists 1 twice; 3 is where the live part starts, so 3 and 4 are
  // left out and 0, 1, 2 remain.
  auto part = earlyPartOf({chunk(2), chunk(0), chunk(1), chunk(1), chunk(3), chunk(4)}, 3);
  ASSERT_TRUE(part.has_value());
  ASSERT_EQ(part->chunks.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(part->chunks[i].sequence, i);
    EXPECT_EQ(part->chunks[i].uri, chunk(i));
  }
}

TEST(DescribeSequences, JoinsRunsOfSequences) {
  EXPECT_EQ(describeSequences({1, 4, 5, 6}), "1, 4-6");
}

TEST(EarlyPartOf, RefusesChunksWithoutSequenceAndAbsurdSpans) {
  EXPECT_FALSE(earlyPartOf({chunk(0), "segment.aac"}, 3).has_value());
  // A single early chunk against a live start near 10^12 is refused, whereas an empty snapshot
  // succeeds with no chunks.
  EXPECT_FALSE(earlyPartOf({chunk(0)}, 999'999'999'999).has_value());
  EXPECT_TRUE(earlyPartOf({}, 5).value().chunks.empty());
}

}  // namespace
}  // namespace tarnwick
