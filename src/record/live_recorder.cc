#include "record/live_recorder.h"

#include <thread>
#include <unordered_set>

#include "base/console.h"
#include "base/settings.h"
#include "chat/chat_export.h"
#include "chat/live_chat.h"
#include "platform/interrupts.h"
#include "record/cover_art.h"
#include "record/ffmpeg_finish.h"
#include "record/hls_playlist.h"
#include "record/id3.h"
#include "record/live_capture.h"
#include "record/output_path.h"
#include "record/replay_recorder.h"
#include "record/segment_fetch.h"
#include "service/service_requests.h"
#include "service/space_lookup.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

constexpr auto kGuestTokenLifetime = 45min;
constexpr std::int64_t kReplayPollSeconds = 5;

class SystemClock final : public RecorderClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void pause(std::chrono::duration<double> length) override { std::this_thread::sleep_for(length); }
};

// The live phase: polls the Space until it stops running, appending each new segment once.
class LivePhase {
 public:
  LivePhase(LiveCapture& capture, HttpClient& client, RecorderClock& clock, std::string spaceID,
            std::string guestToken)
      : capture_(capture),
        client_(client),
        clock_(clock),
        spaceID_(std::move(spaceID)),
        guestToken_(std::move(guestToken)),
        tokenFetched_(clock.now()) {}

  // Returns the state that ended the phase.
  std::string run() {
    while (true) {
      if (auto ended = poll()) return *ended;
      clock_.pause(pollInterval());
    }
  }

 private:
  static std::chrono::duration<double> pollInterval() {
    return std::chrono::duration<double>(settings().pollIntervalSec);
  }

  // One poll; the state when the Space is no longer running.
  std::optional<std::string> poll() {
    refreshGuestTokenWhenOld();

    HttpRequest lookup =
        spaceLookupRequest(kGuestQueryHash, spaceLookupBody(guestFeatures(), spaceID_));
    lookup.setHeader("X-Guest-Token", guestToken_);
    auto answer = client_.send(lookup);
    if (!answer) return std::nullopt;
    SpaceMetadata space;
    {
      std::lock_guard guard(capture_.mu);
      applyGraphQLUpdate(answer->body, capture_.lastResult);
      space = capture_.space();
    }
    if (space.empty()) return std::nullopt;  // no answer has described the Space yet
    if (space.state != "Running") return space.state;
    if (space.mediaKey.empty()) return std::nullopt;

    HttpRequest statusRequest = streamStatusRequest(space.mediaKey);
    statusRequest.setHeader("X-Guest-Token", guestToken_);
    auto statusAnswer = client_.send(statusRequest);
    if (!statusAnswer) return std::nullopt;
    const StreamResponse status =
        decodeStreamResponse(statusAnswer->body).value_or(StreamResponse{});
    const std::string& playlistURL = status.playlistAddress();
    if (playlistURL.empty()) return std::nullopt;

    auto playlistAnswer = client_.send(HttpRequest{.url = playlistURL});
    if (!playlistAnswer) return std::nullopt;
    auto playlist = readPlaylist(playlistAnswer->body);
    if (!playlist || playlist->master) return std::nullopt;

    startLiveChatWhenOffered(status);
    appendNewSegments(playlistBaseURL(playlistURL), playlist->segmentURIs);
    return std::nullopt;
  }

  void refreshGuestTokenWhenOld() {
    if (clock_.now() - tokenFetched_ <= kGuestTokenLifetime) return;
    console::line("[+] Refreshing guest token...");
    auto token = getGuestToken(client_);
    if (!token) {
      console::printf("[!] Failed to refresh guest token: {}\n", token.error().message());
      return;
    }
    guestToken_ = *token;
    tokenFetched_ = clock_.now();
    console::line("[+] Guest token refreshed");
  }

  void startLiveChatWhenOffered(const StreamResponse& status) {
    if (!settings().withChat) return;
    liveChat_.startWhenOffered(client_, status.chatToken(), record::liveChatPath(capture_.output));
  }

  // Segments are identified by their URI text: one that failed stays unmarked and is tried
  // again while the playlist still lists it.
  void appendNewSegments(const std::string& baseURL, const std::vector<std::string>& uris) {
    int newSegments = 0;
    for (const std::string& uri : uris) {
      if (seenSegments_.contains(uri)) continue;
      auto segment = downloadSegment(client_, segmentAddress(baseURL, uri));
      if (!segment) continue;
      const std::string_view audio = stripID3Tags(*segment);
      std::lock_guard guard(capture_.mu);
      if (!capture_.segments.append(audio)) continue;
      seenSegments_.insert(uri);
      ++capture_.totalWritten;
      ++newSegments;
    }
    if (newSegments > 0) {
      std::lock_guard guard(capture_.mu);
      console::printf("\r[+] Segments written: {}", capture_.totalWritten);
    }
  }

  LiveCapture& capture_;
  HttpClient& client_;
  RecorderClock& clock_;
  const std::string spaceID_;
  std::string guestToken_;
  std::chrono::steady_clock::time_point tokenFetched_;
  std::unordered_set<std::string> seenSegments_;
  LiveChatStarter liveChat_;
};

class LiveRecorder {
 public:
  LiveRecorder(const std::string& spaceID, const std::string& output,
               const LiveRecorderSeams& seams)
      : spaceID_(spaceID),
        output_(output),
        clock_(seams.clock != nullptr ? *seams.clock : systemClock()),
        makeClient_(seams.makeClient ? seams.makeClient : makeHttpClient) {}

  Status run() {
    console::line("[+] Live mode - recording until Space ends");
    auto client = makeClient_();
    auto guestToken = getGuestToken(*client);
    if (!guestToken) return std::unexpected(guestToken.error());
    auto cwd = workingDirectory();
    if (!cwd) return std::unexpected(cwd.error());
    auto segments = TempFile::create(*cwd, "tarn-", ".ts");
    if (!segments) return std::unexpected(segments.error());
    LiveCapture capture(std::move(*segments), *cwd, output_);

    auto listener = platform::listenForInterrupts([&capture] { savePartialRecording(capture); });
    const std::string endState =
        LivePhase(capture, *client, clock_, spaceID_, std::move(*guestToken)).run();

    console::printf("\n[+] Space ended (state: {})\n", endState);
    {
      std::lock_guard guard(capture.mu);
      if (auto closed = capture.segments.close(); !closed) return closed;  // segments stay
    }
    listener->stop();
    std::int64_t total = 0;
    {
      std::lock_guard guard(capture.mu);
      total = capture.totalWritten;
      console::printf("\n[+] Total segments written: {}\n", total);
    }
    if (total > 0) {
      if (auto converted = convert(capture); !converted) return converted;  // segments stay
    }
    replaceWithReplayWhenPublished(capture);
    exportChatHistory(capture);
    capture.segments.remove();
    return {};
  }

 private:
  Status convert(LiveCapture& capture) {
    console::line("[+] Converting live recording to m4a...");
    AudioTags tags = AudioTags::of(capture.space());
    tags.coverPath = fetchCover(capture);
    auto finished = finishRecording(capture.segments.path(), output_, tags);
    removeCoverArt(tags.coverPath);
    if (!finished) return finished;
    console::printf("[+] Live recording saved to {}\n", output_);
    return {};
  }

  // One replay status request on a client of its own; the playlist address or "".
  std::string askForReplay(const std::string& mediaKey) {
    return askStreamStatus(mediaKey).playlistAddress();
  }

  // The stream status as the replay wait asks for it; empty when the request fails.
  StreamResponse askStreamStatus(const std::string& mediaKey) {
    auto client = makeClient_();
    HttpRequest request = streamStatusRequest(mediaKey);
    if (cookies().empty()) {
      request.setHeader("X-Guest-Token", getGuestToken(*client).value_or(""));
    } else {
      addCookies(request);
    }
    auto answer = client->send(request);
    if (!answer) return {};
    return decodeStreamResponse(answer->body).value_or(StreamResponse{});
  }

  void replaceWithReplayWhenPublished(LiveCapture& capture) {
    const std::int64_t waitSec = settings().replayWaitSec;
    const std::int64_t maxPolls = replayPollCount(waitSec);
    console::printf("[+] Waiting for replay to become available (max {} sec)...\n", waitSec);
    std::string replayURL;
    for (std::int64_t n = 1; n <= maxPolls; ++n) {
      clock_.pause(std::chrono::duration<double>(settings().pollIntervalSec));
      replayURL = askForReplay(capture.space().mediaKey);
      if (!replayURL.empty()) break;
      console::printf("[+] Waiting for replay... ({}/{})\n", n, maxPolls);
    }
    if (replayURL.empty()) {
      console::line("[+] Replay not available within wait time, keeping live recording");
      return;
    }
    console::line("[+] Replay available, downloading full replay...");
    auto client = makeClient_();
    if (auto replay =
            downloadReplay(*client, replayURL, output_, &capture.lastResult.data.audioSpace);
        !replay) {
      console::printf("[-] Replay download failed: {}, keeping live recording\n",
                      replay.error().message());
      return;
    }
    console::printf("[+] Full replay saved to {} (replaced live recording)\n", output_);
  }

  void exportChatHistory(LiveCapture& capture) {
    if (!settings().withChat) return;
    const std::string mediaKey = capture.space().mediaKey;
    const std::string chatToken = mediaKey.empty() ? "" : askStreamStatus(mediaKey).chatToken();
    auto client = makeClient_();
    exportChatWhenOffered(*client, chatToken, output_);
  }

  const std::string spaceID_;
  const std::string output_;
  RecorderClock& clock_;
  std::function<std::unique_ptr<HttpClient>()> makeClient_;
};

}  // namespace

RecorderClock& systemClock() {
  static SystemClock clock;
  return clock;
}

std::int64_t replayPollCount(std::int64_t replayWaitSec) {
  return std::max<std::int64_t>(1, replayWaitSec / kReplayPollSeconds);
}

Status downloadLive(const std::string& spaceID, const std::string& output,
                    const LiveRecorderSeams& seams) {
  return LiveRecorder(spaceID, output, seams).run();
}

}  // namespace tarnwick
