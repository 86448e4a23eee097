// Reaching the part of a live Space that came before the live window: the service keeps the
// whole Space so far in a media playlist named by a master playlist beside the live one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick {

// The master playlist beside a live playlist: ".../dynamic_playlist.m3u8?type=live" becomes
// ".../master_playlist.m3u8" (no query; the service refuses one), a prefix of the name kept
// (".../tw_dynamic_playlist.m3u8" gives ".../tw_master_playlist.m3u8"). Fails when the address
// does not have that shape.
Result<std::string> masterPlaylistAddress(std::string_view livePlaylistURL);

// The address of the one media playlist a master playlist names, resolved against the master's
// address: absolute addresses stay, "/path" takes the master's scheme and host, anything else
// its directory.
Result<std::string> variantPlaylistAddress(std::string_view masterURL, std::string_view masterBody);

// The media sequence number in a chunk name "chunk_<timestamp>_<sequence>_a.aac" (a directory or
// a query around it is allowed); nothing for any other name.
std::optional<std::int64_t> chunkSequenceNumber(std::string_view uri);

struct NumberedChunk {
  std::int64_t sequence = 0;
  std::string uri;
};

// Which chunks of a snapshot come before the live part starting at `firstLiveSequence`.
struct EarlyPart {
  std::vector<NumberedChunk> chunks;  // ascending, each sequence once
};

// `snapshotURIs` are the URIs of the whole-Space media playlist. The Space starts at the lowest
// sequence the snapshot lists. Fails when a URI carries no sequence number.
Result<EarlyPart> earlyPartOf(const std::vector<std::string>& snapshotURIs,
                              std::int64_t firstLiveSequence);

// "1-3, 7" for {1, 2, 3, 7}: short enough for one console line even for long gaps.
std::string describeSequences(const std::vector<std::int64_t>& sequences);

}  // namespace tarnwick
