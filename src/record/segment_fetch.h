// Fetching media: one segment of a Space's stream, and the host's profile picture.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "service/http_client.h"

namespace tarnwick {

// The bytes of one segment. An answer outside 200-299 is a failed fetch, so an error page
// never ends up in a recording.
Result<std::string> downloadSegment(HttpClient& client, const std::string& segURL);

// The request for one segment, as downloadSegment sends it; for callers that send many at once.
HttpRequest segmentRequest(const std::string& segURL);

// The segment bytes carried by an answer to segmentRequest, judged as downloadSegment judges it.
Result<std::string> segmentFromAnswer(Result<HttpResponse> answer);

// Stores the 400x400 form of the picture at `imageURL` in `outputPath`; nothing to do for an
// empty address.
Status downloadProfileImage(HttpClient& client, const std::string& imageURL,
                            const std::string& outputPath);

// The address of the 400x400 picture: the first "_normal" becomes "_400x400".
std::string largeProfileImageURL(std::string_view imageURL);

}  // namespace tarnwick
