// Lenient reading of HLS playlists (RFC 8216): media playlists give their segment URIs in
// order; master playlists are recognised so that callers can refuse them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick {

struct Playlist {
  bool master = false;
  std::vector<std::string> segmentURIs;  // media playlists only, as the lines give them
  // #EXT-X-MEDIA-SEQUENCE: the sequence number of the first segment listed, when given.
  std::optional<std::int64_t> mediaSequence;
  // #EXT-X-TARGETDURATION: the longest segment, in whole seconds; 0 when not given or unusable.
  std::chrono::seconds targetDuration{0};
};

// Fails with "Can't detect playlist type" when no line names a kind of playlist.
Result<Playlist> readPlaylist(std::string_view body);

// The playlist address up to and including its last "/" ("" when it has none).
std::string playlistBaseURL(std::string_view playlistURL);

// A URI starting with "http" is used as it is; any other is appended to `baseURL`.
std::string segmentAddress(std::string_view baseURL, std::string_view uri);

}  // namespace tarnwick
