/*
 * Feeds small playlists written as string literals to readPlaylist and compares the resulting
 * fields, mostly through tables whose case name is printed on failure. Order, numbering, keys,
 * variants, number limits and the kind of playlist are covered one test at a time. The address
 * helpers are checked directly, and once through mediaSegments on a playlist that was just read.
 * Results are asserted before they are dereferenced, so a failed read ends the test there.
 */
#include "record/hls_playlist.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Uris = std::vector<std::string>;

// Besides order, the cases fix how lenient reading is: spaces and "\r" around a URI are dropped,
// the #EXTM3U header is optional, and a tag between #EXTINF and its URI does not cancel the
// announcement. A playlist with no segments is still a valid media playlist.
TEST(ReadPlaylist, MediaPlaylistsListSegmentsInOrder) {
  struct Case {
    const char* name;
    const char* body;
    Uris uris;
  } cases[] = {
      {"typical",
       "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:4\n#EXTINF:3.0,\nchunk_1_a.aac\n"
       "#EXTINF:3.0,\nchunk_2_a.aac\n#EXT-X-ENDLIST\n",
       {"chunk_1_a.aac", "chunk_2_a.aac"}},
      {"carriage returns and blanks", "#EXTM3U\r\n\r\n#EXTINF:3.0,\r\n  a.aac  \r\n", {"a.aac"}},
      {"no header, unannounced URI ignored",
       "stray.aac\n#EXT-X-TARGETDURATION:4\n#EXTINF:1,\n#EXT-X-DISCONTINUITY\nb.aac\n",
       {"b.aac"}},
      {"no segments", "#EXTM3U\n#EXT-X-ENDLIST\n", {}},
  };
  for (const auto& c : cases) {
    auto playlist = readPlaylist(c.body);
    ASSERT_TRUE(playlist) << c.name;
    EXPECT_FALSE(playlist->master) << c.name;
    Uris uris;
    for (const PlaylistSegment& segment : playlist->segments) uris.push_back(segment.uri);
    EXPECT_EQ(uris, c.uris) << c.name;
  }
}

TEST(ReadPlaylist, GivesEachSegmentItsLengthNumberAndEnd) {
  // The lengths "x" and "-1" are unusable, yet their segments stay in the list and keep their
  // numbers, so the four run from 40 to 43.
  auto playlist = readPlaylist(
      "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:40\n#EXTINF:3.2,\na.aac\n#EXTINF:2,title\nb.aac\n"
      "#EXTINF:x,\nc.aac\n#EXTINF:-1,\nd.aac\n#EXT-X-ENDLIST\n");
  ASSERT_TRUE(playlist);
  EXPECT_TRUE(playlist->ended);
  ASSERT_EQ(playlist->segments.size(), 4u);
  const std::optional<double> durations[] = {3.2, 2.0, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(playlist->segments[i].duration, durations[i]) << i;
    EXPECT_EQ(playlist->segments[i].mediaSequence, 40 + static_cast<std::int64_t>(i)) << i;
  }
  // Without a media sequence tag numbering starts at 0, and without an end tag the playlist counts
  // as still growing.
  auto live = readPlaylist("#EXTM3U\n#EXTINF:3,\na.aac\n");
  ASSERT_TRUE(live);
  EXPECT_FALSE(live->ended);
  EXPECT_EQ(live->segments.at(0).mediaSequence, 0);
}

TEST(ReadPlaylist, KeysApplyToTheSegmentsAfterThemUntilTheNext) {
  // The first key's URI holds a comma and an equals sign inside its quotes, and the second key
  // lists its attributes in another order, so the attribute reader must respect quotes and search
  // by name.
  auto playlist = readPlaylist(
      "#EXTM3U\n#EXTINF:3,\nplain.aac\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"https://k/1?a=b,c\",IV=0x000102030405060708090a0b0c0d0e0f\n"
      "#EXTINF:3,\nfirst.aac\n#EXTINF:3,\nsecond.aac\n"
      "#EXT-X-KEY:IV=0x01,URI=\"key2\",METHOD=AES-128\n#EXTINF:3,\nthird.aac\n"
      "#EXT-X-KEY:METHOD=NONE\n#EXTINF:3,\nclear.aac\n"
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://x\"\n#EXTINF:3,\nsample.aac\n");
  ASSERT_TRUE(playlist);
  // One entry per segment, in order: none before the first key, the same key for two segments, a
  // replacement, none after METHOD=NONE, then a key without an IV.
  const std::optional<SegmentKeyTag> keys[] = {
      std::nullopt,
      SegmentKeyTag{"AES-128", "https://k/1?a=b,c", "0x000102030405060708090a0b0c0d0e0f"},
      SegmentKeyTag{"AES-128", "https://k/1?a=b,c", "0x000102030405060708090a0b0c0d0e0f"},
      SegmentKeyTag{"AES-128", "key2", "0x01"},
      std::nullopt,
      SegmentKeyTag{"SAMPLE-AES", "skd://x", ""},
  };
  ASSERT_EQ(playlist->segments.size(), std::size(keys));
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(playlist->segments[i].key, keys[i]) << playlist->segments[i].uri;
  }
  const auto resolved = mediaSegments(*playlist, "https://m/a/");
  // Index 3 is the segment under "key2", whose relative key URI is joined to the base like the
  // segment's own; the absolute one at index 1 is unchanged.
  EXPECT_EQ(resolved[3].address, "https://m/a/third.aac");
  EXPECT_EQ(resolved[3].key->uri, "https://m/a/key2");
  EXPECT_EQ(resolved[1].key->uri, "https://k/1?a=b,c");
}

TEST(ReadPlaylist, MasterPlaylistsGiveTheirVariants) {
  // The first variant's codecs contain a comma within quotes. The last has a resolution without an
  // "x" and a bandwidth that is no number; it is still listed, with zeros.
  auto master = readPlaylist(
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2750000,RESOLUTION=1280x720,"
      "CODECS=\"avc1.4d401f,mp4a.40.2\"\nhi/playlist.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\naudio.m3u8\n"
      "#EXT-X-STREAM-INF:RESOLUTION=wide,BANDWIDTH=x\nodd.m3u8\n");
  ASSERT_TRUE(master);
  ASSERT_TRUE(master->master);
  EXPECT_TRUE(master->segments.empty());
  ASSERT_EQ(master->variants.size(), 3u);
  EXPECT_EQ(master->variants[0].uri, "hi/playlist.m3u8");
  EXPECT_EQ(master->variants[0].bandwidth, 2750000);
  EXPECT_EQ(master->variants[0].width, 1280);
  EXPECT_EQ(master->variants[0].height, 720);
  EXPECT_EQ(master->variants[0].codecs, "avc1.4d401f,mp4a.40.2");
  EXPECT_EQ(master->variants[1].height, 0);
  EXPECT_EQ(master->variants[2].bandwidth, 0);
  EXPECT_EQ(master->variants[2].width, 0);
}

// An unusable media sequence reads as not given, whereas an unusable target duration reads as 0.
// The last case goes past both limits: 20 digits overflow 64 bits, and 86400 seconds exceed the
// 3600 allowed.
TEST(ReadPlaylist, ReadsTheMediaSequenceAndTargetDurationWithinBounds) {
  struct Case {
    const char* name;
    const char* tags;
    std::optional<std::int64_t> sequence;
    std::int64_t targetSeconds;
  } cases[] = {
      {"both given", "#EXT-X-MEDIA-SEQUENCE:1234\n#EXT-X-TARGETDURATION:3\n", 1234, 3},
      {"neither given", "#EXT-X-VERSION:3\n", std::nullopt, 0},
      {"not numbers", "#EXT-X-MEDIA-SEQUENCE:x1\n#EXT-X-TARGETDURATION:3.5\n", std::nullopt, 0},
      {"negative", "#EXT-X-MEDIA-SEQUENCE:-4\n#EXT-X-TARGETDURATION:-3\n", std::nullopt, 0},
      {"past any sane bound",
       "#EXT-X-MEDIA-SEQUENCE:99999999999999999999\n"
       "#EXT-X-TARGETDURATION:86400\n",
       std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto playlist = readPlaylist(std::string("#EXTM3U\n") + c.tags + "#EXTINF:3,\na.aac\n");
    ASSERT_TRUE(playlist) << c.name;
    EXPECT_EQ(playlist->mediaSequence, c.sequence) << c.name;
    EXPECT_EQ(playlist->targetDuration.count(), c.targetSeconds) << c.name;
  }
}

TEST(ReadPlaylist, TellsMasterPlaylistsAndRejectsOtherText) {
  auto master = readPlaylist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmedia.m3u8\n");
  ASSERT_TRUE(master);
  EXPECT_TRUE(master->master);
  // The #EXTM3U header alone does not settle the kind, since master and media playlists both start
  // with it.
  for (const char* body : {"", "#EXTM3U\n", "<html><body>404 Not Found</body></html>"}) {
    auto playlist = readPlaylist(body);
    ASSERT_FALSE(playlist) << body;
    EXPECT_EQ(playlist.error().message(), "Can't detect playlist type");
  }
}

// The base keeps its last slash and loses the file name and query. Joining is by plain text, and
// the test for "http" is case-sensitive, so the upper-case address is treated as relative.
TEST(SegmentAddress, AppendsRelativeURIsToTheBase) {
  EXPECT_EQ(playlistBaseURL("https://m/a/playlist_1.m3u8?type=replay"), "https://m/a/");
  EXPECT_EQ(playlistBaseURL("playlist.m3u8"), "");
  struct Case {
    const char* uri;
    const char* address;
  } cases[] = {
      {"chunk_1.aac", "https://m/a/chunk_1.aac"},
      {"/abs/chunk.aac", "https://m/a//abs/chunk.aac"},
      {"https://other/c.aac", "https://other/c.aac"},
      {"HTTP://upper/c.aac", "https://m/a/HTTP://upper/c.aac"},
  };
  for (const auto& c : cases) EXPECT_EQ(segmentAddress("https://m/a/", c.uri), c.address);
}

}  // namespace
}  // namespace tarnwick
