#include "record/live_phase.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "record/from_start_playlist.h"
#include "record/hls_playlist.h"
#include "record/live_segment_fetch.h"
#include "service/credentials.h"
#include "service/graphql_exchange.h"
#include "service/service_requests.h"

namespace tarnwick {
namespace {

// Tells the user when polls have been failing for a while, once, and when they work again.
class PollHealth {
 public:
  PollHealth(Clock& clock, Console& console) : clock_(clock), console_(console) {}

  void failed(const std::string& error) {
    const auto now = clock_.now();
    if (!failingSince_) failingSince_ = now;
    if (reported_ || now - *failingSince_ < kPollFailureReportAfter) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *failingSince_);
    console_.printf("\n[!] Polls have been failing for {} s; last error: {}\n", seconds.count(),
                    error);
    reported_ = true;
  }

  void worked() {
    if (reported_) console_.line("[+] Polls are working again");
    failingSince_.reset();
    reported_ = false;
  }

 private:
  Clock& clock_;
  Console& console_;
  std::optional<Clock::TimePoint> failingSince_;
  bool reported_ = false;
};

// One poll's result: the end of the phase, or the error that failed the poll.
struct PollResult {
  std::optional<LivePhaseEnd> end;
  std::optional<std::string> error;
};

PollResult failedWith(std::string error) { return {std::nullopt, std::move(error)}; }

class LivePhase {
 public:
  LivePhase(RecordingSession& session, HttpClient& client, Credentials& guest, LiveCapture& capture,
            std::string spaceID, const LivePhaseHooks& hooks)
      : session_(session),
        client_(client),
        guest_(guest),
        capture_(capture),
        hooks_(hooks),
        spaceID_(std::move(spaceID)),
        health_(session.clock(), session.console()),
        fetcher_(session, capture) {}

  LivePhaseEnd run() {
    while (true) {
      const PollResult result = poll();
      if (result.error) {
        health_.failed(*result.error);
      } else {
        health_.worked();
      }
      if (session_.stopRequested()) return {.kind = LivePhaseEnd::Kind::kStopped};
      if (auto failure = writeFailure()) return cannotWrite(*failure);
      if (result.end) return finishFetching(*result.end);
      if (!session_.clock().pause(session_.options().pollInterval, session_.stopToken())) {
        return {.kind = LivePhaseEnd::Kind::kStopped};
      }
    }
  }

 private:
  // The lookup and the stream status go as a guest (see `guest_`). A refused token is renewed
  // before the next request.
  Result<HttpRequest> signedAsGuest(HttpRequest request) {
    if (auto signed_ = guest_.sign(request, client_, session_.endpoints(), session_.clock());
        !signed_) {
      return std::unexpected(signed_.error());
    }
    return request;
  }

  void sawAnswer(const HttpResponse& answer) {
    if (refusesCredentials(answer.status)) guest_.refused();
  }

  Result<HttpResponse> sendAsGuest(HttpRequest request) {
    auto signed_ = signedAsGuest(std::move(request));
    if (!signed_) return std::unexpected(signed_.error());
    auto answer = client_.send(*signed_);
    if (answer) sawAnswer(*answer);
    return answer;
  }

  // A lookup query that the service calls out of date is learned anew (once in the run).
  Result<HttpResponse> lookUpAsGuest() {
    return sendGraphQL(
        client_, session_.graphQL(), GraphQLOperation::kAudioSpaceById, QueryAudience::kGuest,
        [this](const GraphQLQuery& query) {
          return signedAsGuest(spaceLookupRequest(session_.endpoints(), query, spaceID_));
        },
        [this](const HttpResponse& answer) { sawAnswer(answer); });
  }

  static std::optional<std::string> statusError(const char* what, const HttpResponse& answer) {
    if (answer.succeeded()) return std::nullopt;
    return fmt::format("{} answered with HTTP status {}", what, answer.status);
  }

  PollResult poll() {
    const ServiceEndpoints& endpoints = session_.endpoints();
    auto answer = lookUpAsGuest();
    if (!answer) return failedWith(answer.error().message());
    // Whatever the status, what the answer says of the Space is taken.
    const SpaceMetadata space = capture_.applyLookup(answer->body);
    if (auto refused = statusError("the lookup", *answer)) return failedWith(*refused);
    if (space.empty()) return {};  // no answer has described the Space yet
    if (spaceStateOf(space.state) != SpaceState::kRunning) {
      return {LivePhaseEnd{.kind = LivePhaseEnd::Kind::kSpaceEnded, .state = space.state}, {}};
    }
    if (space.mediaKey.empty()) return {};

    auto statusAnswer = sendAsGuest(streamStatusRequest(endpoints, space.mediaKey));
    if (!statusAnswer) return failedWith(statusAnswer.error().message());
    if (auto refused = statusError("the stream status", *statusAnswer)) {
      return failedWith(*refused);
    }
    const StreamResponse status =
        decodeStreamResponse(statusAnswer->body).value_or(StreamResponse{});
    const std::string& playlistURL = status.playlistAddress();
    if (playlistURL.empty()) return {};

    auto playlistAnswer = client_.send(HttpRequest{.url = playlistURL});
    if (!playlistAnswer) return failedWith(playlistAnswer.error().message());
    if (auto failed = statusError("the playlist", *playlistAnswer)) return failedWith(*failed);
    auto playlist = readPlaylist(playlistAnswer->body);
    if (!playlist || playlist->master) return {};

    if (hooks_.chatOffered) hooks_.chatOffered(status.chatToken());
    if (hooks_.earlyPart != nullptr) {
      playlist->segments = hooks_.earlyPart->onLivePlaylist(playlistURL, playlist->segments);
    }
    fetcher_.offer(numberedSegments(playlistBaseURL(playlistURL), *playlist),
                   liveSegmentTimeLimit(playlist->targetDuration));
    return {};
  }

  // The segments in the Space's order: by the sequence in their chunk names, else by the
  // playlist's media sequence, else (names of another shape) in the order first seen.
  std::vector<ListedSegment> numberedSegments(const std::string& baseURL,
                                              const Playlist& playlist) {
    const std::vector<PlaylistSegment>& entries = playlist.segments;
    std::vector<MediaSegment> segments = mediaSegments(playlist, baseURL);
    std::vector<ListedSegment> listed;
    listed.reserve(entries.size());
    const bool named = std::ranges::all_of(entries, [](const PlaylistSegment& entry) {
      return chunkSequenceNumber(entry.uri).has_value();
    });
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::int64_t sequence = 0;
      if (named) {
        sequence = *chunkSequenceNumber(entries[i].uri);
      } else if (playlist.mediaSequence) {
        sequence = entries[i].mediaSequence;
      } else {
        sequence = firstSeenOrder_
                       .try_emplace(entries[i].uri,
                                    static_cast<std::int64_t>(firstSeenOrder_.size()))
                       .first->second;
      }
      listed.push_back({sequence, std::move(segments[i])});
    }
    return listed;
  }

  // The Space ended: the segments in hand are fetched first (each within its time limit). Audio
  // that cannot be written ends the phase: a full disk would otherwise swallow every later
  // segment without a word.
  LivePhaseEnd finishFetching(LivePhaseEnd end) {
    fetcher_.finish();
    if (session_.stopRequested()) return {.kind = LivePhaseEnd::Kind::kStopped};
    if (auto failure = writeFailure()) return cannotWrite(*failure);
    return end;
  }

  // The first write that failed, live or of the early part.
  std::optional<std::string> writeFailure() const {
    if (auto failure = fetcher_.writeFailure()) return failure;
    if (hooks_.earlyPart != nullptr) return hooks_.earlyPart->writeFailure();
    return std::nullopt;
  }

  static LivePhaseEnd cannotWrite(std::string error) {
    return {.kind = LivePhaseEnd::Kind::kCannotWrite, .error = std::move(error)};
  }

  RecordingSession& session_;
  HttpClient& client_;
  // The live phase asks as a guest, whatever the session's credentials: it asks often, and a
  // guest token costs the user's account nothing.
  Credentials& guest_;
  LiveCapture& capture_;
  const LivePhaseHooks& hooks_;
  const std::string spaceID_;
  PollHealth health_;
  // Segment names without a sequence number, numbered in the order first seen.
  std::unordered_map<std::string, std::int64_t> firstSeenOrder_;
  LiveSegmentFetcher fetcher_;  // last: stopped and joined before the rest goes
};

}  // namespace

LivePhaseEnd runLivePhase(RecordingSession& session, HttpClient& client, Credentials& guest,
                          LiveCapture& capture, const std::string& spaceID,
                          const LivePhaseHooks& hooks) {
  return LivePhase(session, client, guest, capture, spaceID, hooks).run();
}

}  // namespace tarnwick
