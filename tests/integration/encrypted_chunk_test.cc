// Decrypting real chunks: AAC made by ffmpeg (ADTS and MPEG-TS, each behind its ID3 tag, as the
// service sends them), encrypted by the openssl tool, as an independent implementation would.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "fake_service/media_fixtures.h"
#include "integration/fixture.h"
#include "record/audio_frames.h"
#include "record/segment_decryption.h"

namespace tarnwick::integration {
namespace {

// Writes two lowercase digits for each byte, so a 16-byte block becomes the 32 digits that
// openssl's -K and -iv expect. The zero padding matters: 0x09 has to give "09", since a lone "9"
// would shift the digits after it.
std::string hex(const AesBlock& block) {
  std::string text;
  for (unsigned char byte : block) text += fmt::format("{:02x}", byte);
  return text;
}

// `plain` encrypted by `openssl enc` with `key` and `iv` (PKCS#7 padding, its default).
std::string opensslEncrypted(const std::string& plain, const AesBlock& key, const AesBlock& iv) {
  // The process id keeps test processes that run at the same time out of each other's files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("tarnwick-enc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before openssl reads it.
  std::ofstream(dir / "plain", std::ios::binary) << plain;
  const std::string command =
      fmt::format("openssl enc -aes-128-cbc -K {} -iv {} -in '{}' -out '{}'", hex(key), hex(iv),
                  (dir / "plain").string(), (dir / "cipher").string());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string cipher = readFile(dir / "cipher");
  std::filesystem::remove_all(dir);
  return cipher;
}

TEST(EncryptedChunk, DecryptsToTheChunkThatPassesTheAudioCheck) {
  const auto media = fake::mediaPool(1.0, 2);
  const AesBlock key = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                        0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  struct Case {
    const char* name;
    std::string chunk;
    SegmentKeyTag tag;
    std::int64_t mediaSequence;
  } cases[] = {
      {"ADTS with an IV",
       fake::hlsTimestampTag(0) + media->adts[0],
       {"AES-128", "k", "0x000102030405060708090a0b0c0d0e0f"},
       0},
      {"ADTS, the IV from the media sequence number",
       fake::hlsTimestampTag(90000) + media->adts[1],
       {"AES-128", "k", ""},
       1234567},
      {"MPEG-TS", fake::hlsTimestampTag(0) + media->mpegts[0], {"AES-128", "k", ""}, 7},
  };
  for (const Case& c : cases) {
    // A tag without an IV makes HLS use the media sequence number as a big-endian 128-bit value:
    // 1234567 is 0x12d687, so that block ends in 12 d6 87.
    const AesBlock iv = segmentIv(c.tag, c.mediaSequence).value();
    std::string body = opensslEncrypted(c.chunk, key, iv);
    // If ciphertext could pass the audio check, passing it after decryption would prove nothing.
    ASSERT_FALSE(readSegmentAudio(body)) << c.name << ": ciphertext passed for audio";

    // Decryption works in place, so the wrong key gets a copy and `body` stays encrypted for the
    // right one.
    std::string wrongKey = body;
    AesBlock other = key;
    other[0] ^= 1;
    const Status wrong = decryptSegment(wrongKey, {other, iv});
    // Either outcome counts as a refusal. A wrong key usually breaks the padding, but garbage that
    // happens to end in byte 0x01 is valid PKCS#7, and then the audio check has to catch it.
    EXPECT_TRUE(!wrong || !readSegmentAudio(wrongKey)) << c.name << ": a wrong key gave audio";

    ASSERT_TRUE(decryptSegment(body, {key, iv})) << c.name;
    EXPECT_EQ(body, c.chunk) << c.name;
    auto audio = readSegmentAudio(body);
    ASSERT_TRUE(audio) << c.name << ": " << audio.error().message();
    ASSERT_TRUE(audio->length) << c.name;
    // AAC comes in whole frames, so a chunk is rarely exactly one second long.
    EXPECT_NEAR(audio->length->count(), 1.0, 0.1) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::integration
