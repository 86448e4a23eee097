// Fetching media: one segment of a Space's stream, and the host's profile picture.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "record/audio_frames.h"
#include "service/http_client.h"
#include "service/service_requests.h"

namespace tarnwick {

// What a request for media (a playlist, a segment) carries: the web host as its Referer, and
// the user's cookies (none for a guest), which go only where they may.
struct MediaAccess {
  std::string webHost;
  CookieTable cookies;
};
// The largest segment accepted; real ones are a few hundred kilobytes.
inline constexpr std::size_t kSegmentMaxBytes = 64 * 1024 * 1024;

// One segment, fetched and checked: its audio from the first frame on, and how long it plays.
struct Segment {
  std::string audio;  // what goes into the recording: the tags and stray bytes before it are cut
  std::optional<AudioSeconds> length;  // nothing when its frames do not tell
};

// One segment. An answer outside 200-299 is a failed fetch, so an error page never ends up in a
// recording; so is a segment that is no whole audio (see segmentFromAnswer).
Result<Segment> downloadSegment(HttpClient& client, const std::string& segURL,
                                const MediaAccess& access);

// The request for one segment, as downloadSegment sends it; for callers that send many at once.
HttpRequest segmentRequest(const std::string& segURL, const MediaAccess& access);

// The segment an answer to segmentRequest holds, or why it is a failed fetch: a transport error,
// a status outside 200-299, or bytes that are no whole audio (see readSegmentAudio). Every way of
// fetching segments uses it.
Result<Segment> segmentFromAnswer(Result<HttpResponse> answer);

// The largest cover picture that is used; anything bigger is not a profile picture.
inline constexpr std::size_t kMaxCoverBytes = 5 * 1024 * 1024;

// The 400x400 form of the picture at `imageURL`. Only a JPEG or PNG picture of at most
// kMaxCoverBytes is taken: anything else would make ffmpeg fail the whole recording.
// `timeLimit` (0: the media fetch limit) bounds the whole fetch.
Result<std::string> downloadProfileImage(
    HttpClient& client, const std::string& imageURL,
    std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));

// Fails unless `bytes` look like a JPEG or PNG picture of a usable size.
Status checkCoverPicture(std::string_view bytes);

// The address of the 400x400 picture: the first "_normal" becomes "_400x400".
std::string largeProfileImageURL(std::string_view imageURL);

}  // namespace tarnwick
