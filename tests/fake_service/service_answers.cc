/*
 * Builds the JSON bodies and HLS playlists that the fake service sends, as strings computed from a
 * SpaceScript and the arguments. JSON answers are put together as ordered objects, so fields come
 * out in the order they are added, and then pass through dump. Playlists are plain text:
 * mediaPlaylist takes its chunk lines from chunkName and its key tags from keyTagsBefore, while
 * streamStatusAnswer wraps the address that streamAddress makes of a playlist name.
 */
#include "fake_service/service_answers.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "fake_service/chat_service.h"
#include "fake_service/service_2026.h"

namespace fake {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kFirstChunkNanos = 1700000000000000000;  // 19 digits, like the service's
// Holds the place of started_at until the JSON is text. It has no character that JSON would
// escape, since lookupAnswer searches the dumped text for it, and it must not turn up as another
// value.
constexpr char kStartedAtMark[] = "@@started_at literal@@";

std::uint64_t chunkNanos(double chunkSeconds) {
  return static_cast<std::uint64_t>(std::llround(chunkSeconds * 1e9));
}

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty one matches at every position and the loop would never
// end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Compact, with non-ASCII text left unescaped. The replace handler turns invalid UTF-8 in a
// scripted name or title into U+FFFD, where the default one would throw.
std::string dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Both shapes leave the picture's field out when the script wants none; in the users2026 shape
// "avatar" is then an empty object.
Json userObject(const SpaceScript& space, const std::string& host) {
  const std::string picture =
      space.withProfileImage
          ? fmt::format("https://{}/profile_images/{}/photo_normal.jpg", host, space.id)
          : "";
  if (space.users2026) {  // the names in "core", the picture in "avatar"
    Json user = {{"__typename", "User"},
                 {"id", "VXNlcjo0Mg=="},
                 {"rest_id", space.restId},
                 {"core",
                  {{"created_at", "Sat Aug 30 23:33:22 +0000 2014"},
                   {"name", space.creatorName},
                   {"screen_name", space.screenName}}},
                 {"avatar", Json::object()},
                 {"privacy", {{"protected", false}}},
                 {"verification", {{"verified", false}}},
                 {"legacy", {{"description", ""}, {"followers_count", 1234}}}};
    if (!picture.empty()) user["avatar"]["image_url"] = picture;
    return user;
  }
  Json legacy = {{"name", space.creatorName},
                 {"screen_name", space.screenName},
                 {"followers_count", 1234},
                 {"verified", false}};
  if (!picture.empty()) legacy["profile_image_url_https"] = picture;
  return {{"__typename", "User"},
          {"id", "VXNlcjo0Mg=="},
          {"rest_id", space.restId},
          {"is_blue_verified", false},
          {"legacy", legacy}};
}

// Json::array is spelled out where a list must stay a list: in plain braces, a list whose elements
// are all pairs starting with a string becomes an object.
Json errorsBesideData(const std::string& message) {
  return Json::array({{{"message", message},
                       {"locations", Json::array({{{"line", 7}, {"column", 9}}})},
                       {"path", Json::array({"user", "result", "legacy_extended_profile"})},
                       {"extensions",
                        {{"name", "DependencyError"},
                         {"source", "Server"},
                         {"retry_after", 0},
                         {"code", 0},
                         {"kind", "Operational"},
                         {"tracing", {{"trace_id", "0123456789abcdef"}}}}},
                       {"code", 0},
                       {"kind", "Operational"},
                       {"name", "DependencyError"},
                       {"source", "Server"}}});
}

// A Space with video names its chunks .ts whatever its format. With 3 s chunks, sequence 2 of an
// .aac Space is chunk_1700000006000000000_2_a.aac.
std::string chunkName(const SpaceScript& space, int sequence, double chunkSeconds) {
  const char* extension = space.format == SegmentFormat::MpegTs || space.video ? "ts" : "aac";
  return fmt::format("chunk_{}_{}_a.{}", kFirstChunkNanos + sequence * chunkNanos(chunkSeconds),
                     sequence, extension);
}

// Rounds the product and not the length of one chunk, so that rounding errors don't add up over a
// long Space: sequence 2 at 3 s gives 540000.
std::uint64_t chunkTimestamp90kHz(int sequence, double chunkSeconds) {
  return static_cast<std::uint64_t>(std::llround(sequence * chunkSeconds * 90000));
}

std::string mediaPlaylist(const SpaceScript& space, int first, int count, double chunkSeconds,
                          bool ended) {
  // The target duration is a whole number, rounded up so that no chunk exceeds it: 2.5 s gives 3.
  // The lower bound of 1 covers a length of 0. The media sequence numbers the first chunk listed,
  // so a player can match chunks between reloads.
  std::string text =
      fmt::format("#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:{}\n#EXT-X-MEDIA-SEQUENCE:{}\n",
                  std::max(1, static_cast<int>(std::ceil(chunkSeconds))), first);
  if (ended) text += "#EXT-X-PLAYLIST-TYPE:VOD\n";
  for (int sequence = first; sequence < first + count; ++sequence) {
    // A key tag applies to the chunks after it, so it has to precede the chunk's own lines.
    // `first` is passed because tags of chunks before the window are not in this list.
    text += keyTagsBefore(space, sequence, first);
    text += fmt::format("#EXTINF:{:.3f},\n{}\n", chunkSeconds,
                        chunkName(space, sequence, chunkSeconds));
  }
  if (ended) text += "#EXT-X-ENDLIST\n";
  return text;
}

std::string wholeSpacePlaylistPath(const SpaceScript& space, int snapshotNumber) {
  return fmt::format(
      "/Transcoding/v1/hls/{}/transcode/us-east-1/periscope-replay-direct-prod-us-east-1-public/"
      "eyJ0b2tlbiI6MX0/audio-space/playlist_{}.m3u8",
      space.id, 16800000 + snapshotNumber);
}

std::string masterPlaylist(const std::string& mediaUri) {
  return fmt::format(
      "#EXTM3U\n#EXT-X-VERSION:6\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\n{}\n",
      mediaUri);
}

std::string lookupAnswer(const SpaceScript& space, const SpaceMoment& moment,
                         const std::string& host) {
  Json metadata = {{"rest_id", space.id}, {"state", moment.state}, {"title", space.title}};
  // An empty script field leaves its key out of the answer, which a client can tell from an empty
  // string.
  if (!space.mediaKey.empty()) metadata["media_key"] = space.mediaKey;
  if (!space.streamUrlInLookup.empty()) {
    metadata["streamUrl"] = replaceAll(space.streamUrlInLookup, "{host}", host);
  }
  metadata["created_at"] = 1699999000000;
  metadata["started_at"] = kStartedAtMark;
  if (moment.state == "Ended") metadata["ended_at"] = "1700003600000";
  metadata["conversation_controls"] = 0;
  metadata["disallow_join"] = false;
  metadata["is_employee_only"] = false;
  metadata["is_locked"] = false;
  metadata["is_muted"] = false;
  metadata["is_space_available_for_clipping"] = false;
  metadata["is_space_available_for_replay"] = space.replayAvailable;
  metadata["narrow_cast_space_type"] = 0;
  metadata["no_incognito"] = false;
  metadata["total_replay_watched"] = 3;
  metadata["total_live_listeners"] = space.participantCount + 5;
  metadata["participant_count"] = space.participantCount;
  metadata["creator_results"] = {{"result", userObject(space, host)}};

  Json answer = {{"data",
                  {{"audioSpace",
                    {{"metadata", metadata},
                     {"is_subscribed", false},
                     {"participants",
                      {{"total", space.participantCount},
                       {"admins", Json::array({{{"display_name", space.creatorName},
                                                {"twitter_screen_name", space.screenName},
                                                {"start", 1700000000000}}})},
                       {"speakers", Json::array()},
                       {"listeners", Json::array()}}},
                     {"sharings", {{"items", Json::array()}, {"slice_info", Json::object()}}}}}}}};
  // The errors go beside "data", which stays complete, so their presence alone does not mean that
  // the lookup failed.
  if (!space.errorBesideData.empty()) answer["errors"] = errorsBesideData(space.errorBesideData);
  // The quotes are part of what is replaced, so the literal can be any JSON value: 1700000000000
  // comes out as a bare number, and a string has to bring its own quotes.
  return replaceAll(dump(answer), fmt::format("\"{}\"", kStartedAtMark), space.startedAtLiteral);
}

std::string streamStatusAnswer(const SpaceScript& space, const std::string& host,
                               const std::string& playlistUri) {
  const std::string chatToken = chatTokenOf(space.id);
  Json source = Json::object();
  if (!playlistUri.empty()) {
    const std::string address = streamAddress(space, host, playlistUri);
    // This replaces the whole object, so the chat token has to be put into it afterwards; set
    // earlier, it would be lost.
    source = {{"location", address},
              {"noRedirectPlaybackUrl", address},
              {"status", "LIVE_PUBLIC"},
              {"streamType", "HLS"}};
  }
  // The service puts the chat token beside "source"; a copy inside serves clients that look
  // for it there.
  if (!space.chat.tokenOnlyAtTopLevel) source["chatToken"] = chatToken;
  Json answer = {{"source", source},
                 {"sessionId", "fake-session-" + space.id},
                 {"chatToken", chatToken},
                 {"lifecycleToken", "fake-lifecycle-" + space.id},
                 {"shareUrl", fmt::format("https://{}/i/spaces/{}", host, space.id)},
                 {"chatPermissionType", "Public"}};
  return dump(answer);
}

std::string errorsAnswer(int code, const std::string& message) {
  return dump(Json{{"errors", Json::array({{{"code", code}, {"message", message}}})}});
}

}  // namespace fake
