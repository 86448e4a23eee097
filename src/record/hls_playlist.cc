#include "record/hls_playlist.h"

#include <array>
#include <charconv>

#include "base/text.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 15> kMediaTags = {"#EXTINF:",
                                                         "#EXT-X-TARGETDURATION:",
                                                         "#EXT-X-MEDIA-SEQUENCE:",
                                                         "#EXT-X-VERSION:",
                                                         "#EXT-X-PLAYLIST-TYPE:",
                                                         "#EXT-X-DISCONTINUITY-SEQUENCE:",
                                                         "#EXT-X-DISCONTINUITY",
                                                         "#EXT-X-ENDLIST",
                                                         "#EXT-X-START:",
                                                         "#EXT-X-KEY:",
                                                         "#EXT-X-MAP:",
                                                         "#EXT-X-PROGRAM-DATE-TIME:",
                                                         "#EXT-X-BYTERANGE:",
                                                         "#EXT-X-I-FRAMES-ONLY",
                                                         "#EXT-SCTE35:"};
constexpr std::array<std::string_view, 3> kMasterTags = {
    "#EXT-X-STREAM-INF:", "#EXT-X-I-FRAME-STREAM-INF:", "#EXT-X-MEDIA:"};

bool startsWithAny(std::string_view line, const auto& prefixes) {
  for (std::string_view prefix : prefixes) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

// A tag's whole-number value, within what a playlist can sensibly carry; nothing otherwise.
std::optional<std::int64_t> tagNumber(std::string_view value, std::int64_t max) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < 0 || number > max) {
    return std::nullopt;
  }
  return number;
}

constexpr std::string_view kMediaSequenceTag = "#EXT-X-MEDIA-SEQUENCE:";
constexpr std::string_view kTargetDurationTag = "#EXT-X-TARGETDURATION:";
// A target duration above an hour is no live chunk length anyone could wait on.
constexpr std::int64_t kLongestTargetDurationSec = 3600;

}  // namespace

Result<Playlist> readPlaylist(std::string_view body) {
  enum class Kind { Unknown, Media, Master } kind = Kind::Unknown;
  Playlist playlist;
  bool segmentAnnounced = false;
  while (!body.empty()) {
    const std::string_view line = trim(takeLine(body));
    if (line.empty()) continue;

    if (startsWithAny(line, kMasterTags)) {
      kind = Kind::Master;
    } else if (startsWithAny(line, kMediaTags)) {
      kind = Kind::Media;
    }
    if (line.starts_with(kMediaSequenceTag)) {
      playlist.mediaSequence = tagNumber(line.substr(kMediaSequenceTag.size()), INT64_MAX / 2);
    } else if (line.starts_with(kTargetDurationTag)) {
      playlist.targetDuration = std::chrono::seconds(
          tagNumber(line.substr(kTargetDurationTag.size()), kLongestTargetDurationSec).value_or(0));
    }
    if (line.starts_with("#EXTINF:")) {
      segmentAnnounced = true;
    } else if (!line.starts_with("#") && segmentAnnounced) {
      playlist.segmentURIs.emplace_back(line);
      segmentAnnounced = false;
    }
  }
  if (kind == Kind::Unknown) return fail("Can't detect playlist type");
  playlist.master = kind == Kind::Master;
  if (playlist.master) playlist.segmentURIs.clear();
  return playlist;
}

std::string playlistBaseURL(std::string_view playlistURL) {
  const auto slash = playlistURL.rfind('/');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(playlistURL.substr(0, slash + 1));
}

std::string segmentAddress(std::string_view baseURL, std::string_view uri) {
  if (uri.starts_with("http")) return std::string(uri);
  return std::string(baseURL) + std::string(uri);
}

}  // namespace tarnwick
