/*
 * Supplies the key and IV for each encrypted chunk. decryptionFor checks the tag, works out the IV
 * and then looks in a table shared by all threads; fetchKey fills an entry after checking the
 * address, status and length. Failures are kept as well, so chunks under the same key share one
 * answer until a retry is due, and sayOnce limits what reaches the console.
 */
#include "record/segment_keys.h"

#include <fmt/format.h>

#include <algorithm>

#include "service/stream_address.h"

namespace tarnwick {
namespace {

// Much shorter than a segment's limit: the fetch runs with `mutex_` held, so other threads needing
// a key wait for it.
constexpr std::chrono::seconds kKeyFetchTimeLimit{30};
// Lines about keys that cannot be had, at most, in a recording.
constexpr std::size_t kKeyLinesShown = 8;

std::string withoutQuery(const std::string& address) {
  return address.substr(0, address.find_first_of("?#"));
}

}  // namespace

Status checkSegmentKey(const std::optional<SegmentKeyTag>& key) {
  // An unencrypted chunk passes too, so whole playlists can be checked without sorting them first.
  if (!key || key->method == kAes128) return {};
  return fail(fmt::format(
      "the Space's chunks are encrypted with {}, which Tarnwick cannot decrypt (only {})",
      key->method.empty() ? std::string("no METHOD") : key->method.substr(0, 40), kAes128));
}

Result<SegmentDecryption> SegmentKeys::decryptionFor(const MediaSegment& segment,
                                                     HttpClient& client) {
  if (!segment.key) return fail("the chunk has no key");
  const SegmentKeyTag& tag = *segment.key;
  if (auto usable = checkSegmentKey(tag); !usable) return fail(usable.error());
  if (tag.uri.empty()) return fail("the chunk's key tag names no key");
  auto iv = segmentIv(tag, segment.mediaSequence);
  if (!iv) {
    sayOnce(tag.uri, iv.error());
    return std::unexpected(iv.error());
  }
  // Held through the fetch, so threads asking for the same new key wait and then find it in the
  // table instead of each sending a request.
  std::lock_guard lock(mutex_);
  Entry& entry = keys_[tag.uri];
  if (!entry.key) {
    const Clock::time_point now = Clock::now();
    // The pause counts from the start of a try: if one begins at 0 ms and fails, a chunk asking at
    // 600 ms gets the stored failure, and one asking at 1000 ms triggers a new request.
    if (!entry.failure || now - entry.triedAt >= kKeyRetryPause) {
      entry.triedAt = now;
      auto key = fetchKey(tag.uri, segment.address, client);
      if (key) {
        entry.key = *key;
        entry.failure.reset();
      } else {
        entry.failure = key.error();
        sayOnce(tag.uri, key.error());
      }
    }
    if (!entry.key) return fail(Error::wrap("its key cannot be had: ", *entry.failure));
  }
  return SegmentDecryption{.key = *entry.key, .iv = *iv};
}

Result<AesBlock> SegmentKeys::fetchKey(const std::string& address, const std::string& chunkAddress,
                                       HttpClient& client) {
  if (auto usable = checkMediaAddress(address, endpoints_, chunkAddress); !usable) {
    return fail(Error::wrap("the key's address is refused: ", usable.error()));
  }
  HttpRequest request = segmentRequest(address, media_);
  // Replaces the much larger cap and time limit that segmentRequest sets for audio.
  request.maxBodyBytes = kKeyAnswerMaxBytes;
  request.timeout = kKeyFetchTimeLimit;
  auto answer = client.send(request);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->succeeded()) {
    return fail(fmt::format("the key answered with HTTP status {}", answer->status));
  }
  // The exact length also keeps the copy below within the 16-byte array.
  if (answer->body.size() != kAesBlockBytes) {
    return fail(fmt::format("the key has {} bytes, not {}", answer->body.size(), kAesBlockBytes));
  }
  AesBlock key{};
  std::ranges::copy(answer->body, key.begin());
  return key;
}

// Needs its own mutex because decryptionFor calls it both before taking `mutex_` and while holding
// it. Nothing here may take `mutex_`.
void SegmentKeys::sayOnce(const std::string& address, const Error& failure) {
  std::lock_guard lock(saidMutex_);
  const std::string line = withoutQuery(address) + ": " + failure.message();
  // The limit is tested before the insert, so after 8 different lines nothing more is stored or
  // printed. Addresses that differ only in their query count as one line if the cause is the same.
  if (said_.size() == kKeyLinesShown || !said_.insert(line).second) return;
  console_.printf("\n[!] Encrypted chunks cannot be decrypted with the key at {}\n", line);
}

}  // namespace tarnwick
