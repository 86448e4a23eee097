// Lenient reading of HLS playlists (RFC 8216): media playlists give their segments in order,
// with what the playlist says of each (length, media sequence number, key); master playlists
// give their variants.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick {

// An #EXT-X-KEY tag as the playlist writes it. It applies to the segments after it until the
// next one; METHOD=NONE ends it, so a segment's key is never of that method.
struct SegmentKeyTag {
  std::string method;  // "AES-128", "SAMPLE-AES", ...
  std::string uri;     // as written, not resolved against the playlist
  std::string iv;      // IV= as written ("0x" and hex digits), empty when not given
  bool operator==(const SegmentKeyTag&) const = default;
};

struct PlaylistSegment {
  std::string uri;  // as the line gives it
  // #EXTINF: how long the segment plays, in seconds, when the tag gives a usable number.
  std::optional<double> duration;
  // #EXT-X-MEDIA-SEQUENCE (0 when not given) plus the segment's position in the playlist.
  std::int64_t mediaSequence = 0;
  std::optional<SegmentKeyTag> key;
};

// An #EXT-X-STREAM-INF entry of a master playlist and the URI after it.
struct PlaylistVariant {
  std::string uri;  // as the line gives it
  std::int64_t bandwidth = 0;
  int width = 0;  // RESOLUTION=<width>x<height>; 0 when not given
  int height = 0;
  std::string codecs;  // CODECS, as written
};

struct Playlist {
  bool master = false;
  bool ended = false;                     // #EXT-X-ENDLIST: nothing will be added
  std::vector<PlaylistSegment> segments;  // media playlists only
  std::vector<PlaylistVariant> variants;  // master playlists only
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

// One segment to fetch: its address and what its playlist says of it, addresses resolved.
struct MediaSegment {
  std::string address;
  std::optional<double> duration;    // #EXTINF seconds, when given
  std::int64_t mediaSequence = 0;    // the playlist's own numbering
  std::optional<SegmentKeyTag> key;  // its URI resolved like the segment's
};

// The segments of a media playlist, their addresses resolved against `baseURL`.
std::vector<MediaSegment> mediaSegments(const Playlist& playlist, std::string_view baseURL);

}  // namespace tarnwick
