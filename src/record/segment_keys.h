// The keys of a recording's encrypted chunks. Each key address is fetched once, through the same
// client and with the same credentials as the chunks, checked (https on the service's hosts, 16
// bytes) and kept; a key is never printed. A key that cannot be had fails its chunks' fetches,
// which are tried again as any failed fetch and then reported missing.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "record/hls_playlist.h"
#include "record/segment_decryption.h"
#include "record/segment_fetch.h"
#include "service/endpoints.h"
#include "service/http_client.h"

namespace tarnwick {

// A failed key is asked for again at most this often, however many chunks it covers.
inline constexpr std::chrono::milliseconds kKeyRetryPause{1000};
// A key answer larger than this is refused before it is read whole.
inline constexpr std::size_t kKeyAnswerMaxBytes = 4096;

// The only encryption the recorder can undo.
inline constexpr std::string_view kAes128 = "AES-128";

// Fails, naming the method, when a chunk's `key` is any other encryption than AES-128
// (SAMPLE-AES encrypts inside the audio frames): such a recording cannot be made, and no chunk
// of it is to be written.
Status checkSegmentKey(const std::optional<SegmentKeyTag>& key);

// checkSegmentKey for each of `segments` (PlaylistSegment or MediaSegment).
template <typename Segments>
Status checkSegmentEncryption(const Segments& segments) {
  for (const auto& segment : segments) {
    if (auto usable = checkSegmentKey(segment.key); !usable) return usable;
  }
  return {};
}

class SegmentKeys {
 public:
  using Clock = std::chrono::steady_clock;

  // Keys are asked for as chunks are (`media`), from the service's hosts (`endpoints`) or the
  // chunk's own; a key that cannot be had is said once per address and cause on `console`.
  SegmentKeys(MediaAccess media, ServiceEndpoints endpoints, Console& console)
      : media_(std::move(media)), endpoints_(std::move(endpoints)), console_(console) {}

  // What decrypts `segment` (which has a key), its key fetched through `client` unless it is
  // known. Safe from every thread.
  Result<SegmentDecryption> decryptionFor(const MediaSegment& segment, HttpClient& client);

 private:
  struct Entry {
    std::optional<AesBlock> key;
    std::optional<Error> failure;  // of the last try, while no key is known
    Clock::time_point triedAt;
  };

  Result<AesBlock> fetchKey(const std::string& address, const std::string& chunkAddress,
                            HttpClient& client);
  void sayOnce(const std::string& address, const Error& failure);

  const MediaAccess media_;
  const ServiceEndpoints endpoints_;
  Console& console_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> keys_;
  std::mutex saidMutex_;
  std::set<std::string, std::less<>> said_;
};

}  // namespace tarnwick
