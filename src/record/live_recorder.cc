#include "record/live_recorder.h"

#include <memory>
#include <optional>

#include "chat/chat_export.h"
#include "chat/live_chat_task.h"
#include "naming/companion_file.h"
#include "naming/output_path.h"
#include "record/early_part.h"
#include "record/live_capture.h"
#include "record/live_phase.h"
#include "record/partial_save.h"
#include "record/replay_recorder.h"
#include "service/service_requests.h"

namespace tarnwick {
namespace {

constexpr std::int64_t kReplayPollSeconds = 5;

// One recording of a live Space. The live phase runs on the calling thread; the early part of
// --from-start and the live chat run on threads of their own, owned here and stopped through the
// session. Everything after the live phase runs on the calling thread, one step after another.
class LiveRecorder {
 public:
  LiveRecorder(RecordingSession& session, std::string spaceID, std::string output)
      : session_(session), spaceID_(std::move(spaceID)), output_(std::move(output)) {}

  Result<LiveOutcome> run() {
    console().line("[+] Live mode - recording until Space ends");
    auto client = session_.client();
    Credentials guest = Credentials::guest(console());
    if (auto ready = guest.ready(*client, session_.endpoints(), session_.clock()); !ready) {
      if (session_.stopRequested()) return savePartial(nullptr);
      return std::unexpected(ready.error());
    }
    auto segments = TempFile::create(session_.workDir(), "tarn-", ".ts", &session_.files(),
                                     WorkFiles::Kind::kCapturedAudio);
    if (!segments) return std::unexpected(segments.error());
    LiveCapture capture(std::move(*segments));

    const LivePhaseEnd end = recordLivePhase(*client, guest, capture);
    switch (end.kind) {
      case LivePhaseEnd::Kind::kSpaceEnded:
        return finishAfterLivePhase(capture, end.state);
      case LivePhaseEnd::Kind::kStopped:
        return savePartial(&capture);
      case LivePhaseEnd::Kind::kCannotWrite:
        break;
    }
    // Told at once, and ended the way an interrupt ends it: what was written is kept.
    console().printf("\n[!] Cannot write the recording ({}); saving what was written\n", end.error);
    session_.requestStop();  // the chat stops with it
    return partialOutcome(LiveEnd::kCannotWrite, savePartialRecording(session_, &capture, output_,
                                                                      PartialReason::kCannotWrite));
  }

 private:
  // The live phase with its helpers: the early part (joined before this returns, so that the
  // recording is in order) and the live chat (which runs on until the recording is done).
  LivePhaseEnd recordLivePhase(HttpClient& client, Credentials& guest, LiveCapture& capture) {
    std::optional<EarlyPartRecorder> earlyPart;
    if (session_.options().fromStart) earlyPart.emplace(capture, session_);
    LivePhaseHooks hooks{.earlyPart = earlyPart ? &*earlyPart : nullptr};
    if (session_.options().withChat) {
      hooks.chatOffered = [this](std::string_view chatToken) {
        if (chatToken.empty()) return;
        if (!chat_) chat_.emplace(liveChatSetup(), session_.stopToken());
        chat_->offer(chatToken);
      };
    }
    LivePhaseEnd end = runLivePhase(session_, client, guest, capture, spaceID_, hooks);
    // Audio that cannot be written ends everything at once, the early part included.
    if (end.kind == LivePhaseEnd::Kind::kCannotWrite) session_.requestStop();
    if (earlyPart) {
      earlyPart->finish();  // the early part goes into the recording first
      earlyMissing_ = earlyPart->missingSegments();
      // A start that could not be written ends the recording as a live chunk would.
      if (auto failure = earlyPart->writeFailure();
          failure && end.kind == LivePhaseEnd::Kind::kSpaceEnded) {
        end = {.kind = LivePhaseEnd::Kind::kCannotWrite, .error = *failure};
      }
    }
    return end;
  }

  LiveChatSetup liveChatSetup() const {
    const RecordingOptions& options = session_.options();
    return LiveChatSetup{
        .console = console(),
        .makeClient = session_.clientFactory(),
        .endpoints = session_.endpoints(),
        .chatFile = naming::liveChatPath(output_),
        .limits = {.quiet = options.liveChatQuiet, .caBundle = options.caBundle},
        .accessBackOff =
            std::chrono::duration_cast<std::chrono::milliseconds>(options.pollInterval),
    };
  }

  LiveOutcome savePartial(LiveCapture* capture) {
    return partialOutcome(LiveEnd::kStopped, savePartialRecording(session_, capture, output_,
                                                                  PartialReason::kStopped));
  }

  static LiveOutcome partialOutcome(LiveEnd end, PartialRecording partial) {
    const std::size_t missing = partial.missingSegments;
    return LiveOutcome{.end = end, .partial = std::move(partial), .missingSegments = missing};
  }

  Result<LiveOutcome> finishAfterLivePhase(LiveCapture& capture, const std::string& endState) {
    console().printf("\n[+] Space ended (state: {})\n", endState);
    const std::int64_t total = capture.totalWritten();
    const auto missed = static_cast<std::size_t>(capture.liveMissing()) + earlyMissing_;
    if (missed > 0) {
      console().printf("\n[+] Total segments written: {} ({} missed)\n", total, missed);
    } else {
      console().printf("\n[+] Total segments written: {}\n", total);
    }
    const AudioSpace space = capture.space();
    std::optional<FinishedRecording> finished;
    if (total > 0) {
      // Runs to its end even when stopped: the captured audio is whole.
      console().line("[+] Converting live recording to m4a...");
      auto client = session_.client();
      auto converted = finishCapturedAudio(session_, *client,
                                           {.segments = capture.segments(),
                                            .written = capture.writtenAudio(),
                                            .output = output_,
                                            .space = &space.metadata});
      if (!converted) {
        if (session_.stopRequested() && session_.options().withChat) {
          sayChatHistoryStopped(console());
        }
        return std::unexpected(converted.error());
      }
      console().printf("[+] Live recording saved to {}\n", output_);
      finished = std::move(*converted);
    } else {
      capture.segments().remove();  // empty
    }
    // The Space is over, and so is its live chat (the service closes it too): it ends here,
    // saying what it has to say, rather than during the wait for the replay.
    chat_.reset();
    const ReplayWaitEnd replay = replaceWithReplayWhenPublished(space, finished.has_value());
    if (replay.replaced) finished = replay.replaced;
    if (session_.options().withChat) exportChatHistory(space);
    LiveOutcome outcome{.end = replay.failed ? LiveEnd::kReplayFailed : LiveEnd::kFinished,
                        .missingSegments = replay.replayMissing.value_or(missed),
                        .finished = std::move(finished)};
    if (session_.stopRequested()) outcome.end = LiveEnd::kStopped;
    return outcome;
  }

  // The stream status as the replay wait asks for it, with the session's credentials; empty
  // when the request fails.
  StreamResponse askStreamStatus(HttpClient& client, const std::string& mediaKey) {
    HttpRequest request = streamStatusRequest(session_.endpoints(), mediaKey);
    if (!session_.credentials().sign(request, client, session_.endpoints(), session_.clock())) {
      return {};
    }
    auto answer = client.send(request);
    if (!answer) return {};
    if (refusesCredentials(answer->status)) session_.credentials().refused();
    return decodeStreamResponse(answer->body).value_or(StreamResponse{});
  }

  // How the replay wait left the output.
  struct ReplayWaitEnd {
    bool failed = false;  // a published replay could not be saved (said on a "[-] " line)
    // The replay took the output's place, with this many segments missing.
    std::optional<std::size_t> replayMissing;
    std::optional<FinishedRecording> replaced;  // then what it is
  };

  ReplayWaitEnd replaceWithReplayWhenPublished(const AudioSpace& space, bool liveRecorded) {
    const std::int64_t waitSec = session_.options().replayWaitSec;
    const std::int64_t maxPolls = replayPollCount(waitSec);
    console().printf("[+] Waiting for replay to become available (max {} sec)...\n", waitSec);
    // One client for every poll and the download, so its connections are reused throughout.
    auto client = session_.client();
    // A replay announced before its playlist is served is still to come: the wait goes on.
    Result<std::vector<MediaSegment>> replaySegments = fail("");
    bool announced = false;
    for (std::int64_t n = 1; n <= maxPolls; ++n) {
      if (!session_.clock().pause(session_.options().pollInterval, session_.stopToken())) {
        return {};
      }
      const std::string replayURL =
          askStreamStatus(*client, space.metadata.mediaKey).playlistAddress();
      if (!replayURL.empty()) {
        announced = true;
        replaySegments =
            fetchReplayPlaylist(session_, *client, replayURL, RetryPolicy{.attempts = 1});
        if (replaySegments) break;
      }
      if (session_.stopRequested()) return {};
      console().printf("[+] Waiting for replay... ({}/{})\n", n, maxPolls);
    }
    if (!announced) {
      console().line("[+] Replay not available within wait time, keeping live recording");
      return {};
    }
    const auto keepLiveRecording = [&](const Error& error) -> ReplayWaitEnd {
      if (session_.stopRequested()) return {};  // said by the command
      console().printf("[-] Replay download failed: {}, keeping live recording\n", error.message());
      return {.failed = true};
    };
    if (!replaySegments) return keepLiveRecording(replaySegments.error());
    console().line("[+] Replay available, downloading full replay...");
    auto replay = fetchReplaySegments(session_, *client, *replaySegments);
    if (!replay) return keepLiveRecording(replay.error());
    if (liveRecorded && !replay->missingSegments.empty()) {
      // A replay with gaps must not take the place of a recording that may have none.
      const std::string beside = naming::withStampIfTaken(naming::replayBesideOutputPath(output_),
                                                          naming::entryExists, naming::nowStamp);
      if (auto saved = finishReplay(session_, *client, *replay, beside, &space); !saved) {
        return keepLiveRecording(saved.error());
      }
      console().printf(
          "[!] The replay is missing {} segment{}: the live recording stays at {}, and the "
          "replay is saved beside it as {}\n",
          replay->missingSegments.size(), replay->missingSegments.size() == 1 ? "" : "s", output_,
          beside);
      return {};
    }
    auto saved = finishReplay(session_, *client, *replay, output_, &space,
                              liveRecorded ? Placement::kReplaceExisting : Placement::kNewFile);
    if (!saved) return keepLiveRecording(saved.error());
    console().printf("[+] Full replay saved to {} (replaced live recording)\n", output_);
    return {.replayMissing = replay->missingSegments.size(), .replaced = std::move(*saved)};
  }

  void exportChatHistory(const AudioSpace& space) {
    const std::string& mediaKey = space.metadata.mediaKey;
    auto client = session_.client();
    const std::string chatToken =
        mediaKey.empty() ? "" : askStreamStatus(*client, mediaKey).chatToken();
    exportChatWhenOffered(
        *client, session_.endpoints(), chatToken,
        [this] { return naming::createCompanionFile(naming::chatHistoryPath(output_), console()); },
        console(), session_.stopToken());
  }

  Console& console() const { return session_.console(); }

  RecordingSession& session_;
  const std::string spaceID_;
  const std::string output_;
  std::size_t earlyMissing_ = 0;      // early segments of --from-start that could not be had
  std::optional<LiveChatTask> chat_;  // last: stopped and joined before the rest goes
};

}  // namespace

std::int64_t replayPollCount(std::int64_t replayWaitSec) {
  return std::max<std::int64_t>(1, replayWaitSec / kReplayPollSeconds);
}

Result<LiveOutcome> downloadLive(RecordingSession& session, const std::string& spaceID,
                                 const std::string& output) {
  return LiveRecorder(session, spaceID, output).run();
}

}  // namespace tarnwick
