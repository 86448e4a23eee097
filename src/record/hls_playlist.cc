/*
 * Turns playlist text into a Playlist in one pass over its lines, and a Playlist into segments
 * ready to fetch. An #EXTINF or #EXT-X-STREAM-INF line leaves an entry pending, and the next line
 * that is not a tag supplies its URI and completes it. The small parsers before readPlaylist give
 * nothing or 0 for values they can't use, so a bad value does not fail the playlist; only text
 * without a known tag does. URIs stay as written until mediaSegments joins them to the base
 * address its caller passes.
 */
#include "record/hls_playlist.h"

#include <array>
#include <charconv>

#include "base/text.h"

namespace tarnwick {
namespace {

// Matched as prefixes and used only to tell the kind of playlist, so tags that readPlaylist takes
// no value from still count.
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
// The colon in "#EXT-X-MEDIA:" matters: without it "#EXT-X-MEDIA-SEQUENCE:" would match too and
// mark a media playlist as a master.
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
  // The whole value must be digits: "3.5" stops at the point, leaving end short of the value's
  // end, and is refused. An empty value is an error from from_chars.
  if (error != std::errc() || end != value.data() + value.size() || number < 0 || number > max) {
    return std::nullopt;
  }
  return number;
}

constexpr std::string_view kMediaSequenceTag = "#EXT-X-MEDIA-SEQUENCE:";
constexpr std::string_view kTargetDurationTag = "#EXT-X-TARGETDURATION:";
constexpr std::string_view kSegmentTag = "#EXTINF:";
constexpr std::string_view kKeyTag = "#EXT-X-KEY:";
constexpr std::string_view kVariantTag = "#EXT-X-STREAM-INF:";
constexpr std::string_view kEndTag = "#EXT-X-ENDLIST";
// A target duration above an hour is no live chunk length anyone could wait on.
constexpr std::int64_t kLongestTargetDurationSec = 3600;

// The value of `name` in an attribute list (RFC 8216 4.2: NAME=value, NAME="quoted, value",
// separated by commas), without its quotes; nothing when the list does not hold it.
std::optional<std::string_view> attribute(std::string_view list, std::string_view name) {
  // Each pass takes one name and value and the comma after them, so the list shrinks until the
  // name is found or nothing is left.
  while (!list.empty()) {
    const auto equals = list.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = trim(list.substr(0, equals));
    list.remove_prefix(equals + 1);
    std::string_view value;
    if (list.starts_with('"')) {
      const auto close = list.find('"', 1);
      // close counts from the opening quote, so the length is close - 1: for "ab" in quotes, close
      // is 3 and the length 2. Without a closing quote the rest of the list is the value.
      value = list.substr(1, close == std::string_view::npos ? list.npos : close - 1);
      list.remove_prefix(close == std::string_view::npos ? list.size() : close + 1);
    } else {
      value = list.substr(0, list.find(','));
      list.remove_prefix(value.size());
    }
    if (key == name) return value;
    const auto comma = list.find(',');
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return std::nullopt;
}

// The seconds an #EXTINF value gives ("3.0," or "3,title"), within what a chunk may last.
std::optional<double> segmentDuration(std::string_view value) {
  value = value.substr(0, value.find(','));
  double seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // Written as !(seconds >= 0) so that NaN, which from_chars accepts as "nan", is refused along
  // with negative numbers.
  if (error != std::errc() || end != value.data() + value.size() || !(seconds >= 0) ||
      seconds > static_cast<double>(kLongestTargetDurationSec)) {
    return std::nullopt;
  }
  return seconds;
}

// An #EXT-X-KEY tag's attributes: the key it starts, or nothing for METHOD=NONE (or none given).
std::optional<SegmentKeyTag> keyTag(std::string_view attributes) {
  const std::string_view method = attribute(attributes, "METHOD").value_or("NONE");
  if (method == "NONE") return std::nullopt;
  return SegmentKeyTag{.method = std::string(method),
                       .uri = std::string(attribute(attributes, "URI").value_or("")),
                       .iv = std::string(attribute(attributes, "IV").value_or(""))};
}

PlaylistVariant variantTag(std::string_view attributes) {
  PlaylistVariant variant;
  variant.bandwidth =
      tagNumber(attribute(attributes, "BANDWIDTH").value_or(""), INT64_MAX / 2).value_or(0);
  const std::string_view resolution = attribute(attributes, "RESOLUTION").value_or("");
  // Width and height are set together or not at all: "1280x720" gives both, while "wide" or
  // "1280x" leaves both 0. The limit of 65536 keeps the casts to int lossless.
  if (const auto x = resolution.find('x'); x != std::string_view::npos) {
    constexpr std::int64_t kLargestSide = 1 << 16;
    const auto width = tagNumber(resolution.substr(0, x), kLargestSide);
    const auto height = tagNumber(resolution.substr(x + 1), kLargestSide);
    if (width && height) {
      variant.width = static_cast<int>(*width);
      variant.height = static_cast<int>(*height);
    }
  }
  variant.codecs = std::string(attribute(attributes, "CODECS").value_or(""));
  return variant;
}

}  // namespace

Result<Playlist> readPlaylist(std::string_view body) {
  enum class Kind { Unknown, Media, Master } kind = Kind::Unknown;
  Playlist playlist;
  // The tag that announced the URI line to come, with what it said of it.
  std::optional<PlaylistSegment> segment;
  std::optional<PlaylistVariant> variant;
  std::optional<SegmentKeyTag> key;
  while (!body.empty()) {
    const std::string_view line = trim(takeLine(body));
    if (line.empty()) continue;

    // Kept apart from the chain below, since one line may both settle the kind and carry a value.
    // When tags of both kinds occur, the last one decides.
    if (startsWithAny(line, kMasterTags)) {
      kind = Kind::Master;
    } else if (startsWithAny(line, kMediaTags)) {
      kind = Kind::Media;
    }
    if (line.starts_with(kMediaSequenceTag)) {
      // The bound of half the 64-bit range leaves room to add a segment's position below without
      // overflow.
      playlist.mediaSequence = tagNumber(line.substr(kMediaSequenceTag.size()), INT64_MAX / 2);
    } else if (line.starts_with(kTargetDurationTag)) {
      playlist.targetDuration = std::chrono::seconds(
          tagNumber(line.substr(kTargetDurationTag.size()), kLongestTargetDurationSec).value_or(0));
    } else if (line.starts_with(kKeyTag)) {
      // METHOD=NONE gives nothing here, which ends the previous key for the segments that follow.
      key = keyTag(line.substr(kKeyTag.size()));
    } else if (line == kEndTag) {
      playlist.ended = true;
    } else if (line.starts_with(kSegmentTag)) {
      // An unusable length still announces a segment; only its duration stays empty.
      segment = PlaylistSegment{.duration = segmentDuration(line.substr(kSegmentTag.size()))};
    } else if (line.starts_with(kVariantTag)) {
      variant = variantTag(line.substr(kVariantTag.size()));
    } else if (!line.starts_with("#")) {
      if (segment) {
        segment->uri = std::string(line);
        // The size is read before the push, so it is this segment's position: with a media
        // sequence of 40, the second segment gets 40 + 1 = 41.
        segment->mediaSequence =
            playlist.mediaSequence.value_or(0) + static_cast<std::int64_t>(playlist.segments.size());
        // Copied rather than moved, because the same key applies to later segments until another
        // key tag.
        segment->key = key;
        playlist.segments.push_back(std::move(*segment));
        // Moving from an optional's value leaves the optional engaged; without the reset, a later
        // unannounced URI would be taken as another segment.
        segment.reset();
      } else if (variant) {
        variant->uri = std::string(line);
        playlist.variants.push_back(std::move(*variant));
        variant.reset();
      }
    }
  }
  if (kind == Kind::Unknown) return fail("Can't detect playlist type");
  playlist.master = kind == Kind::Master;
  // Text with tags of both kinds may have filled both lists; only the list that fits the final
  // kind is kept.
  if (playlist.master) {
    playlist.segments.clear();
  } else {
    playlist.variants.clear();
  }
  return playlist;
}

std::string playlistBaseURL(std::string_view playlistURL) {
  const auto slash = playlistURL.rfind('/');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(playlistURL.substr(0, slash + 1));
}

std::string segmentAddress(std::string_view baseURL, std::string_view uri) {
  if (uri.starts_with("http")) return std::string(uri);
  // Nothing is put between the two parts, so baseURL must end in "/", as playlistBaseURL leaves
  // it.
  return std::string(baseURL) + std::string(uri);
}

std::vector<MediaSegment> mediaSegments(const Playlist& playlist, std::string_view baseURL) {
  std::vector<MediaSegment> segments;
  segments.reserve(playlist.segments.size());
  for (const PlaylistSegment& listed : playlist.segments) {
    MediaSegment segment{.address = segmentAddress(baseURL, listed.uri),
                         .duration = listed.duration,
                         .mediaSequence = listed.mediaSequence,
                         .key = listed.key};
    // An empty key URI stays empty; joining it would give the base address and hide that the tag
    // named no key.
    if (segment.key && !segment.key->uri.empty()) {
      segment.key->uri = segmentAddress(baseURL, segment.key->uri);
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

}  // namespace tarnwick
