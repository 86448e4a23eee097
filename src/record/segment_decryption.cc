#include "record/segment_decryption.h"

#include <openssl/evp.h>

#include <charconv>
#include <memory>

namespace tarnwick {
Result<AesBlock> segmentIv(const SegmentKeyTag& tag, std::int64_t mediaSequence) {
  AesBlock iv{};
  if (tag.iv.empty()) {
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
    if (error != std::errc() || end != digits + 2) {
      return fail("the key's IV is not 0x and 32 hex digits");
    }
    iv[i] = static_cast<unsigned char>(value);
  }
  return iv;
}

Status decryptSegment(std::string& body, const SegmentDecryption& decryption) {
  if (body.empty() || body.size() % kAesBlockBytes != 0) {
    return fail("the encrypted chunk is not a whole number of AES blocks");
  }
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
      EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string plain(body.size() + kAesBlockBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int written = 0;
  int last = 0;
  const bool decrypted = context &&
                         EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                                            decryption.key.data(), decryption.iv.data()) == 1 &&
                         EVP_DecryptUpdate(context.get(), out, &written,
                                           reinterpret_cast<const unsigned char*>(body.data()),
                                           static_cast<int>(body.size())) == 1 &&
                         EVP_DecryptFinal_ex(context.get(), out + written, &last) == 1;
  if (!decrypted) return fail("the chunk does not decrypt with its key (its padding is wrong)");
  plain.resize(static_cast<std::size_t>(written + last));
  body = std::move(plain);
  return {};
}

Result<HttpResponse> decryptedAnswer(Result<HttpResponse> answer,
                                     const std::optional<SegmentDecryption>& decryption) {
  if (!decryption || !answer || !answer->succeeded()) return answer;
  if (auto decrypted = decryptSegment(answer->body, *decryption); !decrypted) {
    return std::unexpected(decrypted.error());
  }
  return answer;
}

}  // namespace tarnwick
