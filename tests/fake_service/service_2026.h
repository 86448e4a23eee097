// The forms the service took in 2025-2026 (SERVICE-2026.md) that a SpaceScript asks for: stream
// addresses wrapped, re-encoded or with prefixed names; chunks encrypted with AES-128 and their
// keys; a Space with video, whose stream is a master playlist of several renditions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_service/fake_service.h"
#include "fake_service/https_server.h"

namespace fake {

// The playlist names a Space with video uses in place of the audio ones.
inline constexpr char kVideoReplayMasterName[] = "master_dynamic_1700000000.m3u8";
inline constexpr char kVideoLiveMasterName[] = "master_dynamic_playlist.m3u8";
// Where a re-encoding and its original chunks sit under /Transcoding/v1/hls/<id>/.
inline constexpr char kReEncodedFolder[] =
    "transcode/us-east-1/periscope-replay-direct-prod-us-east-1-public/"
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJFbmNvZGVyU2V0dGluZyI6ImVuY29kZXJfc2V0dGluZ18"
    "3MjBwMzBfMTAiLCJIZWlnaHQiOjcyMCwiS2JwcyI6Mjc1MCwiV2lkdGgiOjEyODB9.c2lnbmF0dXJl/"
    "audio-space/";
inline constexpr char kOriginalFolder[] =
    "non_transcode/us-east-1/periscope-replay-direct-prod-us-east-1-public/audio-space/";

struct VideoRendition {
  int width = 0;
  int height = 0;
  std::int64_t bandwidth = 0;
  std::string folder;  // "v360/": where its playlists and chunks sit
};
// The renditions of a Space with video, in the master's order (the highest not first).
const std::vector<VideoRendition>& videoRenditions();
// The folder of the audio-only variant a video master lists beside them.
inline constexpr char kAudioOnlyFolder[] = "audio/";

// "tw_" for addressForm "prefixed", else "".
std::string playlistPrefix(const SpaceScript& space);
// The address the stream status gives for `playlistUri` (a name with its query, in the Space's
// media folder), in the form the script asks for.
std::string streamAddress(const SpaceScript& space, const std::string& host,
                          const std::string& playlistUri);

// Encryption. Chunk `sequence` is encrypted when the script asks for it (every other pair of
// chunks for "aes128Mixed"); the tag lines that go before it in a playlist that lists it (after
// `first`, the first one listed), "" when none is needed.
bool chunkEncrypted(const SpaceScript& space, int sequence);
std::string keyTagsBefore(const SpaceScript& space, int sequence, int first);
std::string encryptedChunk(const SpaceScript& space, int sequence, const std::string& bytes);
// The answer to a key request ("key_<n>.bin"), or nothing for another name.
std::optional<HttpAnswer> keyAnswer(const SpaceScript& space, std::string_view name);
// The key and IV chunk `sequence` is encrypted with.
std::string chunkKey(const SpaceScript& space, int sequence);
std::string chunkIv(const SpaceScript& space, int sequence);

// The master playlist of a Space with video whose variants are `variantName` (with its query) in
// each rendition's folder, and in the audio-only one.
std::string videoMasterPlaylist(const std::string& variantName);

}  // namespace fake
