#include "record/stream_playlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/scripted_http_client.h"
#include "testing/string_console.h"

namespace tarnwick {
namespace {

using ::testing::HasSubstr;
using testing::ScriptedHttpClient;

constexpr char kHost[] = "https://prod-fastly-us-east-1.video.pscp.tv/Transcoding/v1/hls/K/";
constexpr char kMedia[] = "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3.0,\nchunk_1_0_a.aac\n";

std::string at(std::string_view rest) { return kHost + std::string(rest); }

class StreamPlaylistTest : public ::testing::Test {
 protected:
  Result<StreamPlaylist> read(const std::string& address) { return reader.read(address); }
  std::vector<std::string> asked() const {
    std::vector<std::string> urls;
    for (const HttpRequest& request : client.sent) urls.push_back(request.url);
    return urls;
  }

  ScriptedHttpClient client;
  testing::StringConsole console;
  StreamPlaylistReader reader{client, {}, ServiceEndpoints{}, &console};
};

TEST_F(StreamPlaylistTest, AReEncodingIsReadAsItsOriginalChunks) {
  client.on("/non_transcode/", 200, kMedia);
  const std::string given =
      at("transcode/r/d/eyJhbGciOi.eyJIZWlnaHQiOjcyMH0.sig/audio-space/"
         "tw_playlist_1.m3u8?type=replay");
  auto stream = read(given);
  ASSERT_TRUE(stream) << stream.error().message();
  EXPECT_EQ(stream->address, at("non_transcode/r/d/audio-space/tw_playlist_1.m3u8?type=replay"));
  EXPECT_EQ(console.text(), "");
}

TEST_F(StreamPlaylistTest, WithoutItsOriginalsTheReEncodingIsUsedAndSaidOnce) {
  client.on("/non_transcode/", 404, "<html>Not Found</html>");
  client.on("/transcode/", 200, kMedia);
  const std::string given = at("transcode/r/d/T/audio-space/dynamic_playlist.m3u8?type=live");
  for (int poll = 0; poll < 3; ++poll) {
    auto stream = read(given);
    ASSERT_TRUE(stream) << stream.error().message();
    EXPECT_EQ(stream->address, given);
  }
  EXPECT_EQ(client.sent.size(), 4u) << "the originals are asked for once";
  EXPECT_EQ(console.text(),
            "[!] The original chunks cannot be had (playlist answered with HTTP status 404); "
            "recording the service's re-encoding of the audio\n");
}

TEST_F(StreamPlaylistTest, AWrappedAddressIsReadUnwrapped) {
  client.on("/non_transcode/", 200, kMedia);
  auto stream = read("https://x.com/i/live_video_stream/authorized_status/1/LIVE_PUBLIC/28_1?url=" +
                     at("non_transcode/r/d/audio-space/playlist_1.m3u8"));
  ASSERT_TRUE(stream) << stream.error().message();
  EXPECT_THAT(asked(), ::testing::ElementsAre(at("non_transcode/r/d/audio-space/playlist_1.m3u8")));

  auto refused = read(
      "https://x.com/i/live_video_stream/authorized_status/1/LIVE_PUBLIC/28_1"
      "?url=https://example.com/p.m3u8");
  ASSERT_FALSE(refused);
  EXPECT_THAT(console.text(),
              HasSubstr("[!] the address wrapped in the stream address is refused"));
  EXPECT_EQ(client.sent.size(), 1u);
}

TEST_F(StreamPlaylistTest, AMasterIsFollowedToItsBestVariantOncePerAddress) {
  client.on("master_dynamic", 200,
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=1280x720\n"
            "https://example.com/v720.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360\nv360/dynamic_playlist.m3u8\n");
  client.on("/v360/", 200, kMedia);
  const std::string master = at("non_transcode/r/d/master_dynamic_playlist.m3u8?type=live");
  for (int poll = 0; poll < 2; ++poll) {
    auto stream = read(master);
    ASSERT_TRUE(stream) << stream.error().message();
    EXPECT_EQ(stream->address, at("non_transcode/r/d/v360/dynamic_playlist.m3u8"));
    ASSERT_TRUE(stream->variant);
    EXPECT_TRUE(stream->variant->video);
    EXPECT_EQ(stream->playlist.segments.size(), 1u);
  }
  EXPECT_EQ(client.sent.size(), 3u) << "the master once, its variant on every poll";
  EXPECT_EQ(console.text(),
            "[!] 1 variant of the master playlist refused: its host example.com is none of the "
            "service's\n");
}

TEST_F(StreamPlaylistTest, AMasterWithoutAUsableVariantIsNoMediaPlaylist) {
  client.on("master", 200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmaster.m3u8\n");
  auto stream = read(at("non_transcode/r/d/master.m3u8"));
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().message(), "not a media playlist");
  EXPECT_EQ(console.text(),
            "[!] 1 variant of the master playlist refused: the master playlist "
            "itself\n");
}

}  // namespace
}  // namespace tarnwick
