// Fetching media: one segment of a Space's stream, and the host's profile picture.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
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

// The bytes of one segment. An answer outside 200-299 is a failed fetch, so an error page
// never ends up in a recording; so is a segment cut short (see segmentFromAnswer).
Result<std::string> downloadSegment(HttpClient& client, const std::string& segURL,
                                    const MediaAccess& access);

// The request for one segment, as downloadSegment sends it; for callers that send many at once.
HttpRequest segmentRequest(const std::string& segURL, const MediaAccess& access);

// The segment an answer to segmentRequest holds, or why it is a failed fetch: a transport error,
// a status outside 200-299, or bytes that are no audio (see checkSegmentAudio). Every way of
// fetching segments uses it.
Result<std::string> segmentFromAnswer(Result<HttpResponse> answer);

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
