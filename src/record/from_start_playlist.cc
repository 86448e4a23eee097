/*
 * Finds the playlists beside a live one and sorts out which chunks came before the live part. The
 * live playlist's address yields the master's, and the master's text yields the address of a media
 * playlist. From a list of chunk addresses, the sequence number in each name then decides what
 * belongs to the early part. The functions keep no state and fetch nothing; input they cannot make
 * sense of comes back as an error or an empty optional.
 */
#include "record/from_start_playlist.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/text.h"

namespace tarnwick {
namespace {

constexpr std::string_view kLivePlaylistName = "dynamic_playlist.m3u8";
constexpr std::string_view kMasterPlaylistName = "master_playlist.m3u8";
// Far beyond any real Space (a day is under 30,000 chunks); guards against absurd numbers.
constexpr std::int64_t kMaxEarlyChunks = 1'000'000;

// With neither mark present, find_first_of gives npos and the whole address is kept.
std::string_view withoutQuery(std::string_view address) {
  return address.substr(0, address.find_first_of("?#"));
}

// "https://host" of "https://host/path...", or "" when the address has no scheme and host.
std::string_view schemeAndHost(std::string_view address) {
  const auto schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  const auto pathStart = address.find('/', schemeEnd + 3);
  return address.substr(0, pathStart);
}

// Empty text is no number, and a sign is refused, which from_chars alone would let through for a
// minus.
bool allDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> digitsValue(std::string_view digits) {
  // Any 18 digits fit into 64 signed bits; 19 might not.
  if (!allDigits(digits) || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<std::string> masterPlaylistAddress(std::string_view livePlaylistURL) {
  const std::string_view path = withoutQuery(livePlaylistURL);
  const std::string_view name = path.substr(path.rfind('/') + 1);
  // The service may put a prefix before the names ("tw_dynamic_playlist.m3u8"); the master
  // beside the live playlist carries the same one.
  const std::string_view prefix = name.substr(0, name.size() - kLivePlaylistName.size());
  const bool prefixUsable =
      prefix.empty() || (prefix.ends_with('_') && std::ranges::all_of(prefix, [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '_';
                         }));
  if (!path.starts_with("https://") || path.find('/', 8) == std::string_view::npos ||
      !name.ends_with(kLivePlaylistName) || !prefixUsable) {
    return fail("the live playlist address does not end in /" + std::string(kLivePlaylistName));
  }
  return std::string(path.substr(0, path.size() - kLivePlaylistName.size())) +
         std::string(kMasterPlaylistName);
}

// Takes the first address that follows a stream tag, skipping blank lines and other tags between
// them; later variants are not looked at.
Result<std::string> variantPlaylistAddress(std::string_view masterURL,
                                           std::string_view masterBody) {
  bool variantFollows = false;
  while (!masterBody.empty()) {
    const std::string_view line = trim(takeLine(masterBody));
    if (line.starts_with("#EXT-X-STREAM-INF:")) {
      variantFollows = true;
    } else if (variantFollows && !line.empty() && !line.starts_with("#")) {
      if (line.starts_with("https://")) return std::string(line);
      if (line.starts_with("/")) {
        const std::string_view origin = schemeAndHost(masterURL);
        if (origin.empty()) break;
        return std::string(origin) + std::string(line);
      }
      // A relative address is resolved against the master's folder. The query is cut off first,
      // since a slash inside it would be taken for the end of the folder.
      const std::string_view directory = withoutQuery(masterURL);
      return std::string(directory.substr(0, directory.rfind('/') + 1)) + std::string(line);
    }
  }
  return fail("the master playlist names no media playlist");
}

// Reads the second number of the name: "chunk_1700_42_a.aac" gives 42. The underscore after it is
// required, so "chunk_1700_42.aac" gives nothing.
std::optional<std::int64_t> chunkSequenceNumber(std::string_view uri) {
  std::string_view name = withoutQuery(uri);
  name = name.substr(name.rfind('/') + 1);  // npos + 1 == 0 keeps a bare name
  if (!name.starts_with("chunk_")) return std::nullopt;
  name.remove_prefix(6);
  const auto timestampEnd = name.find('_');
  if (timestampEnd == std::string_view::npos || !allDigits(name.substr(0, timestampEnd))) {
    return std::nullopt;
  }
  name.remove_prefix(timestampEnd + 1);
  const auto sequenceEnd = name.find('_');
  if (sequenceEnd == std::string_view::npos) return std::nullopt;
  return digitsValue(name.substr(0, sequenceEnd));
}

// One unreadable name fails the whole list, because a chunk without a number could not be put in
// order.
Result<EarlyPart> earlyPartOf(const std::vector<std::string>& snapshotURIs,
                              std::int64_t firstLiveSequence) {
  // The map sorts the chunks by number whatever order they were listed in; of two with the same
  // number, the first listed stays.
  std::map<std::int64_t, std::string> bySequence;
  for (const std::string& uri : snapshotURIs) {
    const auto sequence = chunkSequenceNumber(uri);
    if (!sequence) return fail("a chunk name carries no sequence number");
    bySequence.try_emplace(*sequence, uri);
  }
  EarlyPart part;
  if (bySequence.empty()) return part;
  // Measures the distance from the oldest chunk to the live part, not the number of chunks listed,
  // so a single stray low number is enough to fail.
  if (firstLiveSequence - bySequence.begin()->first > kMaxEarlyChunks) {
    return fail("the sequence numbers span more chunks than a Space can have");
  }
  for (const auto& [sequence, uri] : bySequence) {
    // The boundary chunk itself belongs to the live phase; the keys ascend, so nothing after it
    // can be early.
    if (sequence >= firstLiveSequence) break;
    part.chunks.push_back({sequence, uri});
  }
  return part;
}

// Expects ascending numbers and joins neighbours into ranges: 3, 4, 5, 9 becomes "3-5, 9".
std::string describeSequences(const std::vector<std::int64_t>& sequences) {
  std::string text;
  for (std::size_t i = 0; i < sequences.size();) {
    std::size_t j = i;
    while (j + 1 < sequences.size() && sequences[j + 1] == sequences[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(sequences[i]);
    if (j > i) text += "-" + std::to_string(sequences[j]);
    // Continues behind the range just written; j is at least i, so the loop moves forward each
    // time.
    i = j + 1;
  }
  return text;
}

}  // namespace tarnwick
