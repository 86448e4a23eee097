/*
 * Checks the three address functions with tables of inputs and expected results; no request is
 * sent. testHosts points the web and API hosts at a local port, so the tables can tell the
 * service's own media hosts from the hosts in use.
 */
#include "service/stream_address.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Has a query of its own and already lies under "/non_transcode/", so it serves both as an address
// to unwrap and as one without a re-encoding.
constexpr char kMedia[] =
    "https://prod-fastly-us-east-1.video.pscp.tv/Transcoding/v1/hls/KEY/non_transcode/us-east-1/"
    "periscope-replay-direct-prod-us-east-1-public/audio-space/playlist_1.m3u8?type=replay";

// x.com stays usable in the table below although neither host here names it.
ServiceEndpoints testHosts() {
  ServiceEndpoints endpoints;
  endpoints.webHost = endpoints.apiHost = "localhost:8443";
  return endpoints;
}

// The refused rows each miss by little: another port, plain http, a service name as a mere prefix,
// a name ending in "pscp.tv" without a dot before it, an IP address in place of "localhost", a
// user name before the host.
TEST(MediaAddress, HttpsOnTheServiceMediaHostsOrTheHostsInUse) {
  struct Case {
    const char* url;
    bool usable;
  } cases[] = {
      {kMedia, true},
      {"https://video.twimg.com/a/master_dynamic_1.m3u8", true},
      {"https://x.com/key", true},
      {"https://localhost:8443/media/key_0.bin", true},
      {"https://localhost:9443/media/key_0.bin", false},
      {"http://prod-fastly-us-east-1.video.pscp.tv/a.m3u8", false},
      {"https://pscp.tv.example.com/a.m3u8", false},
      {"https://evilpscp.tv/a.m3u8", false},
      {"https://127.0.0.1:8443/a.m3u8", false},
      {"https://user@x.com/a.m3u8", false},
      {"key_0.bin", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkMediaAddress(c.url, testHosts()).has_value(), c.usable) << c.url;
  }
  // The table refuses this same address; the third argument alone admits it, by its origin and not
  // its path.
  EXPECT_TRUE(checkMediaAddress("https://127.0.0.1:8443/a.m3u8", testHosts(),
                                "https://127.0.0.1:8443/master.m3u8"));
  // x.com is an accepted host, so the scheme alone decides here.
  EXPECT_EQ(checkMediaAddress("http://x.com/a", testHosts()).error().message(), "it is not https");
}

TEST(StreamAddress, AWrappedAddressGivesTheOneAfterUrlChecked) {
  // Ends in "url=", so a row only appends the inner address; the "empty" row appends nothing and
  // is refused.
  const std::string wrapper =
      "https://x.com/i/live_video_stream/authorized_status/1234/LIVE_PUBLIC/28_1?url=";
  struct Case {
    const char* name;
    std::string address;
    std::string unwrapped;  // "" when refused
  } cases[] = {
      {"plain", wrapper + kMedia, kMedia},
      {"escaped",
       wrapper + "https%3A%2F%2Fprod-fastly-us-east-1.video.pscp.tv%2Fa%2Fplaylist_1.m3u8%3Ftype%"
                 "3Dreplay",
       "https://prod-fastly-us-east-1.video.pscp.tv/a/playlist_1.m3u8?type=replay"},
      {"after another parameter",
       "https://x.com/i/live_video_stream/authorized_status/1/LIVE_PUBLIC/k?a=1&url=" +
           std::string(kMedia),
       kMedia},
      {"over http", wrapper + "http://prod-fastly-us-east-1.video.pscp.tv/a.m3u8", ""},
      {"to another host", wrapper + "https://example.com/a.m3u8", ""},
      {"empty", wrapper, ""},
      {"not wrapped", kMedia, kMedia},
      // Taken as the service gave it, as always: only what is read out of it is checked.
      {"not wrapped, elsewhere", "https://example.com/x/playlist.m3u8",
       "https://example.com/x/playlist.m3u8"},
  };
  for (const Case& c : cases) {
    auto address = unwrapStreamAddress(c.address, testHosts());
    ASSERT_EQ(address.has_value(), !c.unwrapped.empty()) << c.name;
    if (address) {
      EXPECT_EQ(*address, c.unwrapped) << c.name;
    }
  }
}

// The rows without a result have, in turn, no "/transcode/" part ("/non_transcode/" does not
// contain it), only two elements before the playlist, an empty deploy, and the part only inside
// the query.
TEST(StreamAddress, AReEncodingHasItsOriginalChunksBesideIt) {
  struct Case {
    const char* address;
    std::optional<std::string> original;
  } cases[] = {
      {"https://h/Transcoding/v1/hls/K/transcode/us-east-1/deploy/eyJhbGciOiJIUzI1NiJ9.eyJ9.sig/"
       "audio-space/tw_playlist_16.m3u8?type=replay",
       "https://h/Transcoding/v1/hls/K/non_transcode/us-east-1/deploy/audio-space/"
       "tw_playlist_16.m3u8?type=replay"},
      {kMedia, std::nullopt},
      {"https://h/Transcoding/v1/hls/K/transcode/us-east-1/deploy/playlist.m3u8", std::nullopt},
      {"https://h/Transcoding/v1/hls/K/transcode/us-east-1//T/playlist.m3u8", std::nullopt},
      {"https://h/a.m3u8?next=/transcode/r/d/T/x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(originalChunksAddress(c.address), c.original) << c.address;
  }
}

}  // namespace
}  // namespace tarnwick
