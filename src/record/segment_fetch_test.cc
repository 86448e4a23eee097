/*
 * Runs the picture and segment fetches against a scripted client that answers by address and
 * records what was sent. The tests check both sides: which answers are accepted, and which
 * headers, caps and time limits the requests carried. Entries in `client.sent` are in sending
 * order, so the indexes depend on the order of the calls.
 */
#include "record/segment_fetch.h"

#include <gtest/gtest.h>

#include "testing/adts_audio.h"
#include "testing/scripted_http_client.h"

namespace tarnwick {
namespace {

// The host from which the expected Referer is built; there are no cookies, as for a guest.
const MediaAccess kMedia{.webHost = "x.com"};

// The second case has "_normal" twice and pins that only the first is replaced; the third has none
// and must stay as it is.
TEST(ProfileImage, AsksForTheLargePicture) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"https://p/abc_normal.jpg", "https://p/abc_400x400.jpg"},
               {"https://p/a_normal_normal.png", "https://p/a_400x400_normal.png"},
               {"https://p/plain.jpg", "https://p/plain.jpg"}};
  for (const auto& c : cases) EXPECT_EQ(largeProfileImageURL(c.in), c.out);
}

TEST(ProfileImage, OnlyStatus200IsAPicture) {
  // 204 is in the list because it is a success status and would pass a plain 200-299 check.
  for (long status : {204L, 403L, 404L}) {
    testing::ScriptedHttpClient client;
    client.on("https://p/", status, "body");
    auto result = downloadProfileImage(client, "https://p/a_normal.jpg");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "failed to download image: " + std::to_string(status));
  }
  testing::ScriptedHttpClient client;
  client.on("https://p/", 200, "\xff\xd8\xff\xe0JFIF");
  auto picture = downloadProfileImage(client, "https://p/a_normal.jpg");
  ASSERT_TRUE(picture);
  // Four signature bytes and the four letters of JFIF: the picture comes back whole.
  EXPECT_EQ(picture->size(), 8u);
  EXPECT_EQ(client.sent[0].headers.size(), 1u) << "User-Agent only";
}

// The oversized JPEG has a valid signature and is 3 bytes over kMaxCoverBytes, so only the size
// check can refuse it. It is still below the request's own body cap.
TEST(ProfileImage, OnlyAPictureOfUsableSizeIsACover) {
  struct Case {
    const char* name;
    std::string body;
    bool cover;
  } cases[] = {
      {"JPEG", "\xff\xd8\xff\xdb....", true},
      {"PNG", "\x89PNG\r\n\x1a\n....", true},
      {"HTML page", "<!DOCTYPE html><html>Something went wrong</html>", false},
      {"empty", "", false},
      {"JPEG too large", "\xff\xd8\xff" + std::string(kMaxCoverBytes, 'x'), false},
  };
  for (const auto& c : cases) {
    testing::ScriptedHttpClient client;
    client.on("https://p/", 200, c.body);
    EXPECT_EQ(downloadProfileImage(client, "https://p/a_normal.jpg").has_value(), c.cover)
        << c.name;
  }
}

TEST(ProfileImage, TheFetchKeepsToItsTimeLimit) {
  testing::ScriptedHttpClient client;
  // The answer does not matter here; only the time limits on the recorded requests are looked at.
  client.on("https://p/", 404, "");
  (void)downloadProfileImage(client, "https://p/a_normal.jpg", std::chrono::seconds(10));
  (void)downloadProfileImage(client, "https://p/a_normal.jpg");
  ASSERT_EQ(client.sent.size(), 2u);
  EXPECT_EQ(client.sent[0].timeout, std::chrono::seconds(10));
  EXPECT_EQ(client.sent[1].timeout, std::chrono::minutes(5)) << "the media limit unless asked";
}

using testing::adtsAudio;

TEST(DownloadSegment, ErrorAnswersAreNotAudio) {
  testing::ScriptedHttpClient client;
  client.on("/missing", 404, "<html>Not Found</html>");
  // A page sent with status 200 gets past the status check, so it is the audio check that has to
  // refuse it.
  client.on("/page", 200, "<html>Please sign in</html>");
  client.on("/chunk", 200, adtsAudio("AUDIO"));
  EXPECT_FALSE(downloadSegment(client, "https://m/missing", kMedia));
  EXPECT_FALSE(downloadSegment(client, "https://m/page", kMedia));
  auto segment = downloadSegment(client, "https://m/chunk", kMedia);
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->audio, adtsAudio("AUDIO"));
  // Index 2 is the third request, the one for /chunk.
  EXPECT_EQ(client.sent[2].header("Referer"), "https://x.com/");
}

// Media fetches carry their own caps and time limits, larger than a service answer's.
TEST(MediaRequests, CarryTheirSizeCapsAndTimeLimits) {
  testing::ScriptedHttpClient client;
  client.on("/chunk", 200, adtsAudio("DATA"));
  client.on("_400x400", 200, std::string("\xff\xd8\xff\xe0", 4));
  ASSERT_TRUE(downloadSegment(client, "https://m/chunk", kMedia));
  ASSERT_TRUE(downloadProfileImage(client, "https://m/a_normal.jpg"));
  ASSERT_EQ(client.sent.size(), 2u);
  EXPECT_EQ(client.sent[0].maxBodyBytes, 64u * 1024 * 1024);
  EXPECT_EQ(client.sent[1].maxBodyBytes, 10u * 1024 * 1024);
  for (const HttpRequest& request : client.sent) {
    EXPECT_EQ(request.timeout, std::chrono::minutes(5)) << request.url;
  }
}

TEST(DownloadSegment, ASegmentCutShortIsAFailedFetch) {
  testing::ScriptedHttpClient client;
  // The tag claims 256 bytes; the segment ends long before.
  client.on("/short", 200,
            std::string("ID3\x04\x00\x00\x00\x00\x02\x00", 10) + adtsAudio("AUDIO"));
  // The explicit length keeps the zero bytes, at which a plain literal would end. After one stray
  // byte comes a 10-byte tag header whose size field says 1, and "X" is that one byte of content,
  // so 12 bytes are cut in all.
  client.on("/whole", 200,
            std::string("\x01ID3\x04\x00\x00\x00\x00\x00\x01", 11) + "X" + adtsAudio("AUDIO"));
  EXPECT_FALSE(downloadSegment(client, "https://m/short", kMedia));
  auto whole = downloadSegment(client, "https://m/whole", kMedia);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->audio, adtsAudio("AUDIO")) << "the stray byte and the tag are cut";
}

}  // namespace
}  // namespace tarnwick
