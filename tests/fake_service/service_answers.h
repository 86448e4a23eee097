// The bodies the fake service answers with, shaped like the real service's.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_service/fake_service.h"
#include "fake_service/space_timeline.h"

namespace fake {

inline constexpr char kReplayPlaylistName[] = "playlist_1700000000.m3u8";
inline constexpr char kLivePlaylistName[] = "dynamic_playlist.m3u8";
inline constexpr char kMasterPlaylistName[] = "master_playlist.m3u8";

// "chunk_<19-digit timestamp>_<sequence>_a.aac" (".ts" for MPEG-TS chunks).
std::string chunkName(const SpaceScript& space, int sequence, double chunkSeconds);
// The 90 kHz timestamp of the chunk's first sample, carried in its ID3 tag.
std::uint64_t chunkTimestamp90kHz(int sequence, double chunkSeconds);

// Media playlist listing `count` chunks from `first`; `ended` adds #EXT-X-ENDLIST.
std::string mediaPlaylist(const SpaceScript& space, int first, int count, double chunkSeconds,
                          bool ended);
// Where the whole-Space playlist of a live Space lives (an absolute path, as the master names it).
std::string wholeSpacePlaylistPath(const SpaceScript& space, int snapshotNumber);

// Master playlist with one variant: the media playlist `mediaUri` (relative).
std::string masterPlaylist(const std::string& mediaUri);

// The AudioSpaceById answer for a known Space.
std::string lookupAnswer(const SpaceScript& space, const SpaceMoment& moment,
                         const std::string& host);
// The stream status answer; an empty `playlistUri` gives a source without addresses.
std::string streamStatusAnswer(const SpaceScript& space, const std::string& host,
                               const std::string& playlistUri);

// A user object as the lookup's creator and UserByScreenName give it, in the script's shape.
nlohmann::ordered_json userObject(const SpaceScript& space, const std::string& host);
// An "errors" list with `message` as the service sends it beside complete data.
nlohmann::ordered_json errorsBesideData(const std::string& message);

// A JSON body {"errors":[{"code":..,"message":..}]}.
std::string errorsAnswer(int code, const std::string& message);

}  // namespace fake
