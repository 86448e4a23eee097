#include "record/hls_playlist.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Uris = std::vector<std::string>;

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
    EXPECT_EQ(playlist->segmentURIs, c.uris) << c.name;
  }
}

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
  for (const char* body : {"", "#EXTM3U\n", "<html><body>404 Not Found</body></html>"}) {
    auto playlist = readPlaylist(body);
    ASSERT_FALSE(playlist) << body;
    EXPECT_EQ(playlist.error().message(), "Can't detect playlist type");
  }
}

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
