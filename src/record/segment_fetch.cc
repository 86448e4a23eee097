/*
 * Builds media requests and turns their answers into checked content. A segment goes through
 * segmentRequest, the client and segmentFromAnswer; these are separate so that callers sending
 * many requests at once can share the two ends. A profile picture has its address rewritten to the
 * larger form, and its bytes are checked before they are returned.
 */
#include "record/segment_fetch.h"

#include <fmt/format.h>

namespace tarnwick {
namespace {
// Pictures are far below their cap.
constexpr std::size_t kPictureMaxBytes = 10 * 1024 * 1024;
// Applies to segments, and to pictures when the caller sets no limit.
constexpr std::chrono::milliseconds kMediaFetchTimeout = std::chrono::minutes(5);
}  // namespace

HttpRequest segmentRequest(const std::string& segURL, const MediaAccess& access) {
  HttpRequest request{.url = segURL,
                      .timeout = kMediaFetchTimeout,
                      .maxBodyBytes = kSegmentMaxBytes,
                      .http1Only = true};
  request.setHeader("Referer", "https://" + access.webHost + "/");
  request.setHeader("User-Agent", std::string(kMobileUserAgent));
  addCookies(request, access.cookies);
  return request;
}

Result<Segment> segmentFromAnswer(Result<HttpResponse> answer) {
  if (!answer) return std::unexpected(answer.error());
  if (!answer->succeeded()) {
    return fail(fmt::format("segment answered with HTTP status {}", answer->status));
  }
  auto audio = readSegmentAudio(answer->body);
  if (!audio) return std::unexpected(audio.error());
  // The body is moved, not copied, so the audio check has to come first. Its `start` is an offset
  // into the same bytes and stays valid for the erase that follows.
  Segment segment{.audio = std::move(answer->body), .length = audio->length};
  segment.audio.erase(0, audio->start);
  return segment;
}

Result<Segment> downloadSegment(HttpClient& client, const std::string& segURL,
                                const MediaAccess& access) {
  return segmentFromAnswer(client.send(segmentRequest(segURL, access)));
}

Status checkCoverPicture(std::string_view bytes) {
  if (bytes.size() > kMaxCoverBytes) {
    return fail(fmt::format("the picture has {} bytes, more than the {} a cover may have",
                            bytes.size(), kMaxCoverBytes));
  }
  // Only the leading signature is compared, so a picture damaged further on still passes.
  constexpr std::string_view kJpeg("\xff\xd8\xff", 3);
  constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  if (!bytes.starts_with(kJpeg) && !bytes.starts_with(kPng)) {
    return fail("the picture is neither JPEG nor PNG");
  }
  return {};
}

std::string largeProfileImageURL(std::string_view imageURL) {
  std::string address(imageURL);
  // The 7 is the length of "_normal". An address without it is returned unchanged.
  if (const auto at = address.find("_normal"); at != std::string::npos) {
    address.replace(at, 7, "_400x400");
  }
  return address;
}

Result<std::string> downloadProfileImage(HttpClient& client, const std::string& imageURL,
                                         std::chrono::milliseconds timeLimit) {
  HttpRequest request{.url = largeProfileImageURL(imageURL),
                      .timeout = timeLimit.count() > 0 ? timeLimit : kMediaFetchTimeout,
                      .maxBodyBytes = kPictureMaxBytes};
  request.setHeader("User-Agent", std::string(kMobileUserAgent));
  auto response = client.send(request);
  if (!response) return std::unexpected(response.error());
  // Stricter than for segments, where the whole 200-299 range passes: a 204 is refused here.
  if (response->status != 200) {
    return fail(fmt::format("failed to download image: {}", response->status));
  }
  // The cover limit is tighter than the request's cap: a 7 MiB picture is within the 10 MiB
  // allowed for the body but fails here.
  if (auto picture = checkCoverPicture(response->body); !picture) {
    return std::unexpected(picture.error());
  }
  return std::move(response->body);
}

}  // namespace tarnwick
