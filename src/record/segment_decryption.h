// Decrypting the chunks the service encrypts with AES-128 (#EXT-X-KEY METHOD=AES-128, RFC 8216
// 4.3.2.4 and 5.2): the whole body in CBC mode with PKCS#7 padding. It is the step before the
// audio check, which then sees the chunk as any other; a wrong key gives bytes the check refuses,
// or padding that does not check out, so ciphertext or garbage never reaches a recording.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "record/hls_playlist.h"
#include "service/http_client.h"

namespace tarnwick {

inline constexpr std::size_t kAesBlockBytes = 16;
using AesBlock = std::array<unsigned char, kAesBlockBytes>;

// What decrypts one chunk.
struct SegmentDecryption {
  AesBlock key{};
  AesBlock iv{};
};

// A chunk's IV: the tag's IV= ("0x" and 32 hex digits), or, without one, the chunk's media
// sequence number as a 16-byte big-endian number. Fails on an IV= of any other form.
Result<AesBlock> segmentIv(const SegmentKeyTag& tag, std::int64_t mediaSequence);

// Decrypts `body` in place. Fails when it is no whole number of blocks or its padding does not
// check out (a wrong key, or no ciphertext at all); `body` is then no chunk any more.
Status decryptSegment(std::string& body, const SegmentDecryption& decryption);

// `answer` with its body decrypted when `decryption` is given and the answer is a success; any
// other answer as it is, for the audio check to report.
Result<HttpResponse> decryptedAnswer(Result<HttpResponse> answer,
                                     const std::optional<SegmentDecryption>& decryption);

}  // namespace tarnwick
