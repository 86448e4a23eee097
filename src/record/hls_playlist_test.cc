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
