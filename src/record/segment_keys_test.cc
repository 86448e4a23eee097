#include "record/segment_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/scripted_http_client.h"
#include "testing/string_console.h"

namespace tarnwick {
namespace {

using ::testing::HasSubstr;
using testing::ScriptedHttpClient;

constexpr char kKey[] = "0123456789abcdef";

MediaSegment encrypted(std::string keyURI, std::int64_t sequence, std::string iv = "") {
  return {.address = "https://m.video.pscp.tv/a/chunk_" + std::to_string(sequence) + ".aac",
          .mediaSequence = sequence,
          .key = SegmentKeyTag{"AES-128", std::move(keyURI), std::move(iv)}};
}

TEST(SegmentIv, GivenAsHexOrTheMediaSequenceNumber) {
  const SegmentKeyTag given{"AES-128", "k", "0X000102030405060708090a0b0c0d0E0f"};
  const AesBlock expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(segmentIv(given, 99).value(), expected);
  const AesBlock sequence = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02};
  EXPECT_EQ(segmentIv({"AES-128", "k", ""}, 0x0102).value(), sequence);
  for (const char* bad :
       {"0x0001", "000102030405060708090a0b0c0d0e0f00", "0x000102030405060708090a0b0c0d0e0g",
        "0x000102030405060708090a0b0c0d0e0f0"}) {
    EXPECT_FALSE(segmentIv({"AES-128", "k", bad}, 0)) << bad;
  }
}

TEST(SegmentEncryption, OnlyAes128CanBeRecorded) {
  std::vector<MediaSegment> segments = {MediaSegment{.address = "plain"},
                                        encrypted("https://x.com/k", 1)};
  EXPECT_TRUE(checkSegmentEncryption(segments));
  segments.push_back({.address = "s", .key = SegmentKeyTag{"SAMPLE-AES", "skd://k", ""}});
  auto refused = checkSegmentEncryption(segments);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), HasSubstr("encrypted with SAMPLE-AES"));
}

class SegmentKeysTest : public ::testing::Test {
 protected:
  testing::StringConsole console;
  SegmentKeys keys{MediaAccess{.webHost = "x.com", .cookies = {{"auth_token", "t"}}},
                   ServiceEndpoints{}, console};
  ScriptedHttpClient client;
};

TEST_F(SegmentKeysTest, EachKeyIsFetchedOnceLikeAChunk) {
  client.on("/k1", 200, kKey);
  client.on("/k2", 200, "fedcba9876543210");
  for (std::int64_t sequence = 0; sequence < 5; ++sequence) {
    auto decryption = keys.decryptionFor(encrypted("https://x.com/k1", sequence), client);
    ASSERT_TRUE(decryption) << decryption.error().message();
    EXPECT_EQ(std::string(decryption->key.begin(), decryption->key.end()), kKey);
    EXPECT_EQ(decryption->iv[15], sequence);
  }
  // A new key in the middle of the playlist is fetched once too.
  ASSERT_TRUE(keys.decryptionFor(encrypted("https://x.com/k2", 5), client));
  ASSERT_TRUE(keys.decryptionFor(encrypted("https://x.com/k2", 6), client));
  ASSERT_EQ(client.sent.size(), 2u);
  EXPECT_EQ(client.sent[0].header("Referer"), "https://x.com/");
  EXPECT_EQ(client.sent[0].header("Cookie"), "auth_token=t");
  EXPECT_LE(client.sent[0].maxBodyBytes, kKeyAnswerMaxBytes);
  EXPECT_EQ(console.text().find(kKey), std::string::npos);
}

TEST_F(SegmentKeysTest, AKeyThatCannotBeHadFailsItsChunksWithOneLine) {
  client.on("/short", 200, "0123456789abcde");
  client.on("/long", 200, "0123456789abcdef0");
  client.on("/gone", 404, "<html>Not Found</html>");
  struct Case {
    const char* name;
    MediaSegment segment;
    std::string cause;
  } cases[] = {
      {"shorter than 16 bytes", encrypted("https://x.com/short", 1),
       "the key has 15 bytes, not 16"},
      {"longer than 16 bytes", encrypted("https://x.com/long", 1), "the key has 17 bytes, not 16"},
      {"not found", encrypted("https://x.com/gone", 1), "HTTP status 404"},
      {"over http", encrypted("http://x.com/k", 1), "it is not https"},
      {"off the service's hosts", encrypted("https://keys.example.com/k", 1),
       "is none of the service's"},
      {"an IV that is no IV", encrypted("https://x.com/short", 1, "0x12"), "not 0x and 32 hex"},
      {"no key address", encrypted("", 1), "names no key"},
  };
  for (const Case& c : cases) {
    auto decryption = keys.decryptionFor(c.segment, client);
    ASSERT_FALSE(decryption) << c.name;
    EXPECT_THAT(decryption.error().message(), HasSubstr(c.cause)) << c.name;
  }
  const std::size_t requests = client.sent.size();
  EXPECT_EQ(requests, 3u) << "refused addresses are never asked";
  // The chunks after it fail at once: the key is not asked for again before the pause.
  EXPECT_FALSE(keys.decryptionFor(encrypted("https://x.com/gone", 2), client));
  EXPECT_EQ(client.sent.size(), requests);
  const std::string said = console.take();
  EXPECT_THAT(said, HasSubstr("[!] Encrypted chunks cannot be decrypted with the key at "
                              "https://x.com/gone: the key answered with HTTP status 404\n"));
  EXPECT_EQ(said.find("x.com/gone", said.find("x.com/gone") + 1), std::string::npos) << said;
}

}  // namespace
}  // namespace tarnwick
