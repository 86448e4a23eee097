/*
 * Checks which answers decryptedAnswer hands on unchanged and which it tries to decrypt, using
 * bodies that are not valid ciphertext so that an attempt shows up as an error.
 */
#include "record/segment_decryption.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The answer passes through untouched unless it is a success to decrypt.
TEST(DecryptedAnswer, OnlyASuccessfulAnswerIsDecrypted) {
  const SegmentDecryption decryption{};
  auto notFound = decryptedAnswer(HttpResponse{404, "<html>"}, decryption);
  ASSERT_TRUE(notFound);
  EXPECT_EQ(notFound->body, "<html>");
  auto plain = decryptedAnswer(HttpResponse{200, "abc"}, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, "abc");
  // Three bytes are no whole block, so this error proves that decryption was attempted.
  auto notBlocks = decryptedAnswer(HttpResponse{200, "abc"}, decryption);
  ASSERT_FALSE(notBlocks);
  EXPECT_EQ(notBlocks.error().message(), "the encrypted chunk is not a whole number of AES blocks");
  auto failed = decryptedAnswer(fail("connection reset"), decryption);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "connection reset");
}

}  // namespace
}  // namespace tarnwick
