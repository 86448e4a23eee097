#include "record/live_recorder.h"

#include <thread>
#include <unordered_set>

#include "base/console.h"
#include "base/settings.h"
#include "chat/chat_export.h"
#include "chat/live_chat.h"
#include "platform/interrupts.h"
#include "record/cover_art.h"
#include "record/early_part.h"
#include "record/ffmpeg_finish.h"
#include "record/hls_playlist.h"
#include "record/id3.h"
#include "record/interrupt_scope.h"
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

std::string nowStamp() { return record::timeStamp(std::chrono::system_clock::now()); }

bool deniesToken(long status) { return status == 401 || status == 403; }

// Tells the user when polls have been failing for a while, once, and when they work again.
class PollHealth {
 public:
  explicit PollHealth(RecorderClock& clock) : clock_(clock) {}

  void failed(std::string error) {
    const auto now = clock_.now();
    if (!failingSince_) failingSince_ = now;
    if (reported_ || now - *failingSince_ < kPollFailureReportAfter) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *failingSince_);
    console::printf("\n[!] Polls have been failing for {} s; last error: {}\n", seconds.count(),
                    error);
    reported_ = true;
  }

  void worked() {
    if (reported_) console::line("[+] Polls are working again");
    failingSince_.reset();
    reported_ = false;
  }

 private:
  RecorderClock& clock_;
  std::optional<std::chrono::steady_clock::time_point> failingSince_;
  bool reported_ = false;
};

// One poll's result: the state that ended the live phase, or the error that failed the poll.
struct PollResult {
  std::optional<std::string> endState;
  std::optional<std::string> error;
};

// The live phase: polls the Space until it stops running, appending each new segment once.
class LivePhase {
 public:
  LivePhase(LiveCapture& capture, HttpClient& client, RecorderClock& clock, std::string spaceID,
            std::string guestToken, EarlyPartRecorder* earlyPart)
      : capture_(capture),
        earlyPart_(earlyPart),
        client_(client),
        clock_(clock),
        health_(clock),
        spaceID_(std::move(spaceID)),
        guestToken_(std::move(guestToken)),
        tokenFetched_(clock.now()) {}

  // Returns the state that ended the phase.
  std::string run() {
    while (true) {
      const PollResult result = poll();
      if (result.error) {
        health_.failed(*result.error);
      } else {
        health_.worked();
      }
      if (result.endState) return *result.endState;
      clock_.pause(pollInterval());
    }
  }

 private:
  static std::chrono::duration<double> pollInterval() {
    return std::chrono::duration<double>(settings().pollIntervalSec);
  }

  static PollResult failedWith(std::string error) { return {std::nullopt, std::move(error)}; }

  // An answer that refuses the guest token gets a new one at once: the old one has expired.
  std::optional<std::string> refusal(const char* what, const HttpResponse& answer) {
    if (answer.status >= 200 && answer.status <= 299) return std::nullopt;
    if (deniesToken(answer.status)) refreshGuestToken();
    return fmt::format("{} answered with HTTP status {}", what, answer.status);
  }

  PollResult poll() {
    if (clock_.now() - tokenFetched_ > kGuestTokenLifetime) refreshGuestToken();

    HttpRequest lookup =
        spaceLookupRequest(kGuestQueryHash, spaceLookupBody(guestFeatures(), spaceID_));
    lookup.setHeader("X-Guest-Token", guestToken_);
    auto answer = client_.send(lookup);
    if (!answer) return failedWith(answer.error().message());
    const std::optional<std::string> lookupRefused = refusal("the lookup", *answer);
    SpaceMetadata space;
    {
      std::lock_guard guard(capture_.mu);
      applyGraphQLUpdate(answer->body, capture_.lastResult);
      space = capture_.space();
    }
    if (lookupRefused) return failedWith(*lookupRefused);
    if (space.empty()) return {};  // no answer has described the Space yet
    if (space.state != "Running") return {space.state, std::nullopt};
    if (space.mediaKey.empty()) return {};

    HttpRequest statusRequest = streamStatusRequest(space.mediaKey);
    statusRequest.setHeader("X-Guest-Token", guestToken_);
    auto statusAnswer = client_.send(statusRequest);
    if (!statusAnswer) return failedWith(statusAnswer.error().message());
    if (auto refused = refusal("the stream status", *statusAnswer)) return failedWith(*refused);
    const StreamResponse status =
        decodeStreamResponse(statusAnswer->body).value_or(StreamResponse{});
    const std::string& playlistURL = status.playlistAddress();
    if (playlistURL.empty()) return {};

    auto playlistAnswer = client_.send(HttpRequest{.url = playlistURL});
    if (!playlistAnswer) return failedWith(playlistAnswer.error().message());
    if (playlistAnswer->status < 200 || playlistAnswer->status > 299) {
      return failedWith(
          fmt::format("the playlist answered with HTTP status {}", playlistAnswer->status));
    }
    auto playlist = readPlaylist(playlistAnswer->body);
    if (!playlist || playlist->master) return {};

    startLiveChatWhenOffered(status);
    if (earlyPart_ != nullptr) {
      playlist->segmentURIs = earlyPart_->onLivePlaylist(playlistURL, playlist->segmentURIs);
    }
    appendNewSegments(playlistBaseURL(playlistURL), playlist->segmentURIs);
    return {};
  }

  void refreshGuestToken() {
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
      if (!capture_.liveSegments().append(audio)) continue;
      seenSegments_.insert(uri);
      ++capture_.totalWritten;
      ++newSegments;
    }
    if (newSegments > 0) {
      std::lock_guard guard(capture_.mu);
      console::counter(fmt::format("[+] Segments written: {}", capture_.totalWritten));
    }
  }

  LiveCapture& capture_;
  EarlyPartRecorder* const earlyPart_;  // null unless recording from the start
  HttpClient& client_;
  RecorderClock& clock_;
  PollHealth health_;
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

  Result<LiveOutcome> run() {
    // Listening starts before the first line and the first request: an interrupt from here on
    // is the saver's, which knows there is nothing to save yet.
    interrupts::listen();
    interrupts::setSaver([] { savePartialRecording(nullptr); });
    console::line("[+] Live mode - recording until Space ends");
    auto client = makeClient_();
    auto guestToken = getGuestToken(*client);
    if (!guestToken) return stopSaving(guestToken.error());
    auto cwd = workingDirectory();
    if (!cwd) return stopSaving(cwd.error());
    std::unique_ptr<LiveCapture> capture;
    Status created;
    interrupts::withoutInterruption([&] {
      auto segments = TempFile::create(*cwd, "tarn-", ".ts");
      if (!segments) {
        created = std::unexpected(segments.error());
        return;
      }
      capture = std::make_unique<LiveCapture>(std::move(*segments), *cwd, output_);
      interrupts::setCapturedAudio(capture->segments.path());
      interrupts::setSaver([c = capture.get()] { savePartialRecording(c); });
    });
    if (!created) return stopSaving(created.error());

    std::optional<EarlyPartRecorder> earlyPart;
    if (settings().fromStart) earlyPart.emplace(*capture, makeClient_);
    const std::string endState =
        LivePhase(*capture, *client, clock_, spaceID_, std::move(*guestToken),
                  earlyPart ? &*earlyPart : nullptr)
            .run();
    if (earlyPart) earlyPart->finish();  // the early part goes into the recording first

    console::printf("\n[+] Space ended (state: {})\n", endState);
    {
      std::lock_guard guard(capture->mu);
      if (auto closed = capture->segments.close(); !closed) {
        reportKeptAudio(capture->segments.path());
        return stopSaving(closed.error());
      }
    }
    // A saver that has started ends the process; from here on, an interrupt is the cleanup's.
    interrupts::withoutInterruption([] { interrupts::setSaver({}); });
    std::int64_t total = 0;
    {
      std::lock_guard guard(capture->mu);
      total = capture->totalWritten;
      console::printf("\n[+] Total segments written: {}\n", total);
    }
    const bool liveRecorded = total > 0;
    if (liveRecorded) {
      if (auto converted = convert(*capture); !converted) {
        reportKeptAudio(capture->segments.path());
        return std::unexpected(converted.error());  // segments stay
      }
    }
    // The segments are not needed any more once converted (or when there were none).
    interrupts::withoutInterruption([&] {
      interrupts::addTemporary(capture->segments.path());
      interrupts::setCapturedAudio("");
    });
    LiveOutcome outcome;
    outcome.replayFailed = !replaceWithReplayWhenPublished(*capture, liveRecorded);
    exportChatHistory(*capture);
    interrupts::withoutInterruption([&] {
      capture->segments.remove();
      interrupts::dropTemporary(capture->segments.path());
    });
    return outcome;
  }

 private:
  static std::unexpected<Error> stopSaving(Error error) {
    interrupts::withoutInterruption([] { interrupts::setSaver({}); });
    return std::unexpected(std::move(error));
  }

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

  // One replay status request; the playlist address or "".
  static std::string askForReplay(HttpClient& client, const std::string& mediaKey) {
    return askStreamStatus(client, mediaKey).playlistAddress();
  }

  // The stream status as the replay wait asks for it; empty when the request fails.
  static StreamResponse askStreamStatus(HttpClient& client, const std::string& mediaKey) {
    HttpRequest request = streamStatusRequest(mediaKey);
    if (cookies().empty()) {
      request.setHeader("X-Guest-Token", getGuestToken(client).value_or(""));
    } else {
      addCookies(request);
    }
    auto answer = client.send(request);
    if (!answer) return {};
    return decodeStreamResponse(answer->body).value_or(StreamResponse{});
  }

  // False when a published replay could not be saved.
  bool replaceWithReplayWhenPublished(LiveCapture& capture, bool liveRecorded) {
    const std::int64_t waitSec = settings().replayWaitSec;
    const std::int64_t maxPolls = replayPollCount(waitSec);
    console::printf("[+] Waiting for replay to become available (max {} sec)...\n", waitSec);
    // One client for every poll and the download, so its connections are reused throughout.
    auto client = makeClient_();
    // A replay announced before its playlist is served is still to come: the wait goes on.
    Result<std::vector<std::string>> segments = fail("");
    bool announced = false;
    for (std::int64_t n = 1; n <= maxPolls; ++n) {
      clock_.pause(std::chrono::duration<double>(settings().pollIntervalSec));
      const std::string replayURL = askForReplay(*client, capture.space().mediaKey);
      if (!replayURL.empty()) {
        announced = true;
        segments = fetchReplayPlaylist(*client, replayURL, RetryPolicy{.attempts = 1});
        if (segments) break;
      }
      console::printf("[+] Waiting for replay... ({}/{})\n", n, maxPolls);
    }
    if (!announced) {
      console::line("[+] Replay not available within wait time, keeping live recording");
      return true;
    }
    const auto keepLiveRecording = [](const Error& error) {
      console::printf("[-] Replay download failed: {}, keeping live recording\n", error.message());
      return false;
    };
    if (!segments) return keepLiveRecording(segments.error());
    console::line("[+] Replay available, downloading full replay...");
    const AudioSpace* space = &capture.lastResult.data.audioSpace;
    auto replay = fetchReplaySegments(*client, *segments);
    Status saved = replay ? Status{} : Status(std::unexpected(replay.error()));
    if (saved && liveRecorded && !replay->missingSegments.empty()) {
      // A replay with gaps must not take the place of a recording that may have none.
      const std::string beside = record::withStampIfTaken(record::replayBesideOutputPath(output_),
                                                          record::entryExists, nowStamp);
      saved = finishReplay(*client, *replay, beside, space);
      if (saved) {
        console::printf(
            "[!] The replay is missing {} segment{}: the live recording stays at {}, and the "
            "replay is saved beside it as {}\n",
            replay->missingSegments.size(), replay->missingSegments.size() == 1 ? "" : "s", output_,
            beside);
        return true;
      }
    } else if (saved) {
      saved = finishReplay(*client, *replay, output_, space,
                           liveRecorded ? Placement::kReplaceExisting : Placement::kNewFile);
    }
    if (!saved) return keepLiveRecording(saved.error());
    console::printf("[+] Full replay saved to {} (replaced live recording)\n", output_);
    return true;
  }

  void exportChatHistory(LiveCapture& capture) {
    if (!settings().withChat) return;
    const std::string mediaKey = capture.space().mediaKey;
    const std::string chatToken =
        mediaKey.empty() ? "" : askStreamStatus(*makeClient_(), mediaKey).chatToken();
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

Result<LiveOutcome> downloadLive(const std::string& spaceID, const std::string& output,
                                 const LiveRecorderSeams& seams) {
  return LiveRecorder(spaceID, output, seams).run();
}

}  // namespace tarnwick
