#include "record/hls_playlist.h"

#include <array>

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
