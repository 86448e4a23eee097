/*
 * Runs chooseVariant() on playlists written as text and parsed by readPlaylist(), so the parser
 * takes part too. A table checks which variant wins and whether it counts as video; separate tests
 * check the refusal count with its first reason, and a very long list. All share one master
 * address and default endpoints.
 */
#include "record/variant_choice.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Relative URIs resolve against this address; its query lets a case name the same playlist with a
// different one.
constexpr char kMaster[] =
    "https://prod-fastly-us-east-1.video.pscp.tv/Transcoding/v1/hls/K/non_transcode/us-east-1/"
    "deploy/master_dynamic_1.m3u8?type=replay";

// A body that does not parse as a master fails the test but still returns a playlist, an empty one
// when parsing failed, so the caller runs on.
Playlist master(const std::string& body) {
  auto playlist = readPlaylist("#EXTM3U\n" + body);
  EXPECT_TRUE(playlist && playlist->master);
  return playlist.value_or(Playlist{});
}

// By pixels the first case compares 1280x720 = 921600 with 854x480 = 409920 and 640x360 = 230400.
// Where audio meets video, a bandwidth of 9000000 loses to 200000 because video is compared first.
TEST(VariantChoice, TheHighestResolutionWithVideoThenBandwidth) {
  struct Case {
    const char* name;
    std::string body;
    std::string chosen;  // the variant's URI as written; "" when none is usable
    bool video;
  } cases[] = {
      {"highest resolution, wherever it is listed",
       "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=640x360\nv360.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=2750000,RESOLUTION=1280x720\nv720.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=854x480\nv480.m3u8\n",
       "v720.m3u8", true},
      {"the same resolution: more bandwidth",
       "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=640x360\nlow.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nhigh.m3u8\n",
       "high.m3u8", true},
      {"audio alone is never preferred to video",
       "#EXT-X-STREAM-INF:BANDWIDTH=9000000,CODECS=\"mp4a.40.2\"\naudio.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=200000,CODECS=\"avc1.42c01e,mp4a.40.2\"\nvideo.m3u8\n",
       "video.m3u8", true},
      {"audio alone: the most bandwidth",
       "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\na64.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\na128.m3u8\n",
       "a128.m3u8", false},
      {"the best refused, the next taken",
       "#EXT-X-STREAM-INF:BANDWIDTH=2750000,RESOLUTION=1280x720\nhttp://h/v720.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=640x360\nv360.m3u8\n",
       "v360.m3u8", true},
      {"every variant refused: off the hosts, over http, the master itself",
       "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=1x1\nhttps://example.com/v.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=1x1\nhttp://x.com/v.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=1x1\nmaster_dynamic_1.m3u8?type=live\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=1x1\n" +
           std::string(kVariantAddressMaxBytes, 'v') + "\n",
       "", false},
      {"no variant at all", "#EXT-X-STREAM-INF:BANDWIDTH=1\n", "", false},
  };
  for (const Case& c : cases) {
    const VariantChoice choice = chooseVariant(master(c.body), kMaster, ServiceEndpoints{});
    ASSERT_EQ(choice.chosen.has_value(), !c.chosen.empty()) << c.name;
    // Rows that expect no choice end here, so their video value is not checked.
    if (!choice.chosen) continue;
    EXPECT_EQ(choice.chosen->variant.uri, c.chosen) << c.name;
    EXPECT_EQ(choice.chosen->video, c.video) << c.name;
  }
}

// The third address starts with a slash, so it keeps the master's scheme and host and replaces the
// whole path. With neither resolution nor codecs it ranks as having no video, yet it is chosen as
// the only usable one.
TEST(VariantChoice, RefusalsAreCountedWithTheFirstReason) {
  const VariantChoice choice = chooseVariant(
      master("#EXT-X-STREAM-INF:BANDWIDTH=1\nhttps://example.com/a.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://x.com/b.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=1\n/Transcoding/v1/hls/K/transcode/r/d/T/c.m3u8\n"),
      kMaster, ServiceEndpoints{});
  ASSERT_TRUE(choice.chosen);
  EXPECT_EQ(choice.chosen->address,
            "https://prod-fastly-us-east-1.video.pscp.tv/Transcoding/v1/hls/K/transcode/r/d/T/"
            "c.m3u8");
  EXPECT_EQ(choice.refused, 2u);
  EXPECT_EQ(choice.refusal, "its host example.com is none of the service's");
}

// However many variants a master lists, each is looked at once and the best one taken.
TEST(VariantChoice, TenThousandVariantsAreReadLikeAFew) {
  std::string body;
  for (int i = 0; i < 10'000; ++i) {
    // Same size, one more unit of bandwidth each time: every variant after the first displaces the
    // choice before it, and v9999 wins.
    body += fmt::format("#EXT-X-STREAM-INF:BANDWIDTH={},RESOLUTION=640x360\nv{}.m3u8\n", i, i);
  }
  const VariantChoice choice = chooseVariant(master(body), kMaster, ServiceEndpoints{});
  ASSERT_TRUE(choice.chosen);
  EXPECT_EQ(choice.chosen->variant.uri, "v9999.m3u8");
}

}  // namespace
}  // namespace tarnwick
