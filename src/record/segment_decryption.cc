/*
 * Derives a chunk's IV and decrypts AES-128-CBC bodies in place through OpenSSL. segmentIv
 * prepares the IV that a SegmentDecryption carries next to its key; decryptedAnswer then applies
 * that to a fetched answer by calling decryptSegment on the body. Failures come back as errors,
 * and after one the body may be partly overwritten, so it must not be used.
 */
#include "record/segment_decryption.h"

#include <openssl/evp.h>

#include <charconv>
#include <memory>

namespace tarnwick {
Result<AesBlock> segmentIv(const SegmentKeyTag& tag, std::int64_t mediaSequence) {
  AesBlock iv{};
  if (tag.iv.empty()) {
    // Fills the last 8 bytes from the end, lowest byte first, and leaves the first 8 zero:
    // sequence 258 (0x0102) gives iv[15] = 2 and iv[14] = 1.
    for (std::size_t i = 0; i < 8; ++i) {
      iv[kAesBlockBytes - 1 - i] =
          static_cast<unsigned char>(static_cast<std::uint64_t>(mediaSequence) >> (8 * i));
    }
    return iv;
  }
  const std::string& text = tag.iv;
  const bool prefixed =
      text.size() == 2 + 2 * kAesBlockBytes && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (!prefixed) return fail("the key's IV is not 0x and 32 hex digits");
  for (std::size_t i = 0; i < kAesBlockBytes; ++i) {
    const char* digits = text.data() + 2 + 2 * i;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits, digits + 2, value, 16);
    // Both digits must be consumed. For "4g" from_chars reports no error but stops after the 4, so
    // only the end pointer reveals the bad digit.
    if (error != std::errc() || end != digits + 2) {
      return fail("the key's IV is not 0x and 32 hex digits");
    }
    iv[i] = static_cast<unsigned char>(value);
  }
  return iv;
}

namespace {

// The cipher's implementation, looked up once: OpenSSL 3 looks it up again at every
// initialisation given EVP_aes_128_cbc(), which costs more than decrypting a chunk.
const EVP_CIPHER* aes128Cbc() {
  static const std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
      EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr), EVP_CIPHER_free);
  return cipher.get();
}

}  // namespace

Status decryptSegment(std::string& body, const SegmentDecryption& decryption) {
  if (body.empty() || body.size() % kAesBlockBytes != 0) {
    return fail("the encrypted chunk is not a whole number of AES blocks");
  }
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
      EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // In place: CBC decryption writes no more than it has read, the padding held back to the end.
  auto* bytes = reinterpret_cast<unsigned char*>(body.data());
  int written = 0;
  int last = 0;
  // The && chain stops at the first step that fails, so a null context or cipher is never used.
  // DecryptFinal must come last: it checks the padding and releases the block that DecryptUpdate
  // held back.
  const bool decrypted =
      context && aes128Cbc() != nullptr &&
      EVP_DecryptInit_ex(context.get(), aes128Cbc(), nullptr, decryption.key.data(),
                         decryption.iv.data()) == 1 &&
      EVP_DecryptUpdate(context.get(), bytes, &written, bytes, static_cast<int>(body.size())) ==
          1 &&
      EVP_DecryptFinal_ex(context.get(), bytes + written, &last) == 1;
  if (!decrypted) return fail("the chunk does not decrypt with its key (its padding is wrong)");
  // Drops the padding: a 32-byte body with 5 bytes of padding yields 16 from the update and 11
  // from the final step, so 27 remain.
  body.resize(static_cast<std::size_t>(written + last));
  return {};
}

Result<HttpResponse> decryptedAnswer(Result<HttpResponse> answer,
                                     const std::optional<SegmentDecryption>& decryption) {
  // `answer` is tested before its status is read, because a transport error holds no response to
  // look at.
  if (!decryption || !answer || !answer->succeeded()) return answer;
  if (auto decrypted = decryptSegment(answer->body, *decryption); !decrypted) {
    return std::unexpected(decrypted.error());
  }
  return answer;
}

}  // namespace tarnwick
