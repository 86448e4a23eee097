#include "app/record_command.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/graphql_queries.h"
#include "app/metadata_sidecar.h"
#include "app/program_info.h"
#include "app/recording_interrupts.h"
#include "base/file_path.h"
#include "base/text.h"
#include "naming/output_lock.h"
#include "naming/output_path.h"
#include "record/live_recorder.h"
#include "record/replay_recorder.h"
#include "record/stream_playlist.h"
#include "record/temp_file.h"
#include "service/cookie_file.h"
#include "service/space_lookup.h"
#include "watch/recording_outcome.h"
#include "watch/watch_events.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using watch::RecordingOutcome;
using watch::RecordingResult;

constexpr CommandOutcome kFailed = CommandOutcome::kFailed;
constexpr CommandOutcome kSucceeded = CommandOutcome::kSucceeded;

// A temporary file known to the recording's work files while this lives.
class WorkFileWhile {
 public:
  WorkFileWhile(WorkFiles& files, std::string path) : files_(files), path_(std::move(path)) {
    files_.add(path_, WorkFiles::Kind::kTemporary);
  }
  ~WorkFileWhile() { files_.drop(path_); }
  WorkFileWhile(const WorkFileWhile&) = delete;
  WorkFileWhile& operator=(const WorkFileWhile&) = delete;

 private:
  WorkFiles& files_;
  const std::string path_;
};

// One run of the record command: from the Space's address to the finished recording and its
// sidecar. It says everything on the console, and keeps, for a watch that may have started it,
// how the recording ended.
class RecordRun {
 public:
  RecordRun(const Settings& settings, Console& console) : settings_(settings), console_(console) {}

  CommandOutcome run() {
    console_.printf("{} v{} | {}\n{}\n\n", kDisplayName, kVersion, kWebsite, kCopyright);
    for (const std::string& warning : settings_.environmentWarnings) {
      console_.printf("[!] {}\n", warning);
    }
    auto cwd = workingDirectory();
    if (!cwd) return failed("Error getting working directory: " + cwd.error().message());
    if (settings_.spaceURL.empty()) return failed("Space URL required. Use -s or --space");
    std::optional<CookieTable> cookies;
    if (!settings_.cookieFile.empty()) {
      auto loaded = loadCookieFile(settings_.cookieFile, console_);
      if (!loaded) return failed("Error reading cookies: " + loaded.error().message());
      cookies = std::move(*loaded);
    }
    // Only a run that looks something up touches the cache.
    std::shared_ptr<GraphQLCatalogue> graphQL =
        openGraphQLCatalogue(settings_, consoleNotices(console_));
    RecordingSession session(settings_.recordingOptions(), settings_.endpoints,
                             Credentials::fromCookies(cookies.value_or(CookieTable{}), console_),
                             curlClientFactory(settings_.transferPolicy()), *cwd, console_,
                             systemClock(), std::move(graphQL));
    // From the first request on, an interrupt leaves a finished recording or the captured audio.
    const auto interrupts = stopOnInterrupt(session);
    return recordSpace(session);
  }

  const RecordingOutcome& outcome() const { return outcome_; }

 private:
  // From the Space's address to the finished recording and its sidecar, within one session.
  CommandOutcome recordSpace(RecordingSession& session) {
    auto spaceID = getSpaceID(settings_.spaceURL);
    if (!spaceID) {
      return failed("Invalid Space URL \"" + settings_.spaceURL +
                    "\": " + spaceID.error().message());
    }
    console_.printf("[*] Space ID: {}\n", *spaceID);
    // The folder and the kind of file are known before the lookup, the name only after it.
    if (!outputUsable(naming::makeAbsolute(settings_.outputFile, session.workDir()))) {
      return kFailed;
    }

    auto lookupClient = session.client();
    auto info = getSpaceInfo(*lookupClient, *spaceID, session.endpoints(), session.credentials(),
                             session.clock(), session.graphQL(), console_, session.graphQLErrors());
    if (session.stopRequested()) return finishStopped(session, "", {}, {});
    if (!info) return failed("Error getting space info: " + info.error().message());
    console_.printf("[+] Playlist URL: {}\n", info->playlistURL);

    const CreatorLegacy& creator = info->space.metadata.creatorResults.result.legacy;
    std::string wanted = naming::wantedOutputPath(settings_.outputFile, session.workDir(),
                                                  info->space.metadata.title, creator.name,
                                                  creator.screenName, naming::nowStamp);
    // A Space with video is recorded whole: a name of the program's own says so.
    if (settings_.outputFile == naming::kDefaultOutputFile &&
        streamHasVideo(*lookupClient, session.media().cookies, session.endpoints(),
                       info->playlistURL)) {
      wanted = naming::splitExtension(wanted).base + ".mp4";
    }
    // Held until the recording is done: a taken name, or one that another running recording
    // holds, gives way to a stamped one at once.
    const Result<naming::OutputLock> held =
        naming::holdOutputName(wanted, naming::entryExists, naming::nowStamp, console_);
    const std::string output = held ? held->path() : wanted;
    console_.printf("[*] Output file: {}\n", output);
    if (!outputUsable(output)) return kFailed;
    if (!held) return failed("Cannot hold the output name: " + held.error().message());
    // A second Ctrl+C, which ends the program at once, takes the lock file along too.
    const WorkFileWhile lockFile(session.files(), naming::outputLockPath(output));

    session.files().expectRecordingAt(output);
    if (info->mode == LookupMode::kLive) return recordLive(session, *spaceID, output, *info);
    console_.line("[+] Downloading replay...");
    auto recorderClient = session.client();
    auto recorded =
        downloadReplay(session, *recorderClient, info->playlistURL, output, &info->space);
    if (!recorded) {
      if (session.stopRequested()) return finishStopped(session, output, info->space, {});
      return failed("Error downloading replay: " + recorded.error().message());
    }
    // A stop during the finish let it run to its end.
    if (session.stopRequested())
      console_.line("\n[!] Interrupted; the recording was already finished");
    return finished(output, info->space, recorded->missingSegments.size(), recorded->finished,
                    kSucceeded);
  }

  CommandOutcome recordLive(RecordingSession& session, const std::string& spaceID,
                            const std::string& output, const SpaceInfo& info) {
    auto live = downloadLive(session, spaceID, output);
    if (!live) {
      if (session.stopRequested()) return finishStopped(session, output, info.space, {});
      return failed("Error during live recording: " + live.error().message());
    }
    switch (live->end) {
      case LiveEnd::kFinished:
        return finished(output, info.space, live->missingSegments, live->finished, kSucceeded);
      case LiveEnd::kReplayFailed:  // the live recording stays, and is finished as it is
        return finished(output, info.space, live->missingSegments, live->finished, kFailed);
      case LiveEnd::kStopped:
        if (!live->partial) return finishStopped(session, output, info.space, live->finished);
        return finishedPartial(*live->partial, info.space, kSucceeded);
      case LiveEnd::kCannotWrite:
        return finishedPartial(*live->partial, info.space, kFailed);
    }
    return kFailed;
  }

  // Whether a recording can be finished at `output`, said in a "[-] " line when it cannot. Runs
  // before anything is downloaded: finding out afterwards would lose the recording. The command
  // does not create folders.
  bool outputUsable(const std::string& output) {
    const auto folder = filePath(output).parent_path();
    std::error_code ignored;
    if (!folder.empty() && !fs::is_directory(folder, ignored)) {
      (void)failed("Output folder does not exist: " + pathText(folder));
      return false;
    }
    if (auto usable = naming::checkOutputTarget(output); !usable) {
      (void)failed(usable.error().message());
      return false;
    }
    return true;
  }

  // A recording at `output`: its sidecar and the closing lines. One that lacks captured audio
  // (said on a "[!] " line by its finish) is no success.
  CommandOutcome finished(const std::string& output, const AudioSpace& space,
                          std::size_t missingSegments,
                          const std::optional<FinishedRecording>& recording, CommandOutcome sofar) {
    const SidecarWritten sidecar = writeMetadataSidecar(output, space, console_);
    const bool whole = !recording || recording->lostAudio.empty();
    // Without a sidecar file at all, the recording is not done.
    if (!sidecar.path.empty() && whole) console_.printf("[+] Done! Output: {}\n", output);
    if (!sidecar.path.empty() && !whole) console_.printf("[-] Incomplete! Output: {}\n", output);
    noteFile(whole ? RecordingResult::kFinished : RecordingResult::kPartial, output, sidecar,
             missingSegments, recording);
    return sidecar.failure.empty() && whole ? sofar : kFailed;
  }

  // A live recording cut short: a saved partial file gets its sidecar, without the "Done" line of
  // a whole recording.
  CommandOutcome finishedPartial(const PartialRecording& partial, const AudioSpace& space,
                                 CommandOutcome sofar) {
    switch (partial.save) {
      case PartialSave::kSaved: {
        const SidecarWritten sidecar = writeMetadataSidecar(partial.path, space, console_);
        noteFile(RecordingResult::kPartial, partial.path, sidecar, partial.missingSegments,
                 partial.finished);
        return sidecar.failure.empty() && partial.finished.lostAudio.empty() ? sofar : kFailed;
      }
      case PartialSave::kNothingToSave:
        outcome_.cause = kNothingRecorded;
        return sofar;
      case PartialSave::kFailed:
        outcome_.cause = partial.failure;
        return kFailed;
    }
    return kFailed;
  }

  // What the command says and returns when a recording was stopped before it finished: a
  // recording that had already landed at `output` gets its sidecar (status 0); otherwise the
  // captured audio that was kept is named (status 1).
  CommandOutcome finishStopped(RecordingSession& session, const std::string& output,
                               const AudioSpace& space,
                               const std::optional<FinishedRecording>& landed) {
    if (session.files().recordingLanded()) {
      console_.line("\n[!] Interrupted; the recording was already finished");
      return finished(output, space, 0, landed, kSucceeded);
    }
    const std::vector<std::string> kept = session.files().keptAudio();
    if (!kept.empty()) {
      return failed("Interrupted before the recording was finished; captured audio kept in " +
                        joined(kept, ", "),
                    /*lineOfItsOwn=*/true);
    }
    return failed("Interrupted before anything was recorded", /*lineOfItsOwn=*/true);
  }

  // Says `cause` on a "[-] " line (after a line feed, with `lineOfItsOwn`: a counter or ffmpeg
  // may hold the line) and notes it.
  CommandOutcome failed(std::string cause, bool lineOfItsOwn = false) {
    if (lineOfItsOwn) {
      console_.printf("\n[-] {}\n", cause);
    } else {
      console_.printf("[-] {}\n", cause);
    }
    outcome_.cause = std::move(cause);
    return kFailed;
  }

  // Notes the file at `path` for the watch, and closes with how long it plays.
  void noteFile(RecordingResult result, const std::string& path, const SidecarWritten& sidecar,
                std::size_t missingSegments, const std::optional<FinishedRecording>& recording) {
    std::error_code ignored;
    // A live Space that ended before anything was captured, with no replay, leaves no file.
    if (!fs::is_regular_file(filePath(path), ignored)) {
      outcome_.cause = kNothingRecorded;
      return;
    }
    const bool measured = recording && recording->length;
    // 0 when ffmpeg did not say.
    const double seconds = measured ? recording->length->count() : 0;
    const std::string lost = recording ? recording->lostAudio : "";
    outcome_ = RecordingOutcome{.result = result,
                                .output = path,
                                .sidecar = sidecar.path,
                                .missing = static_cast<std::int64_t>(missingSegments),
                                .audioSeconds = seconds,
                                .cause = lost.empty() ? sidecar.failure : lost};
    if (measured) {
      const auto whole = std::chrono::round<std::chrono::seconds>(AudioSeconds(seconds));
      console_.printf("[*] Audio length: {}{}\n", watch::durationText(whole),
                      missingSegments == 0 ? std::string()
                                           : fmt::format(" ({} segment{} missing)", missingSegments,
                                                         missingSegments == 1 ? "" : "s"));
    }
  }

  static constexpr const char* kNothingRecorded = "nothing was recorded";

  const Settings& settings_;
  Console& console_;
  RecordingOutcome outcome_;  // failed until a file is noted
};

}  // namespace

CommandOutcome runRecordCommand(const Settings& settings, Console& console) {
  RecordRun run(settings, console);
  const CommandOutcome outcome = run.run();
  if (!settings.outcomeFile.empty()) {
    if (auto written = watch::writeRecordingOutcome(settings.outcomeFile, run.outcome());
        !written) {
      console.printf("[!] Cannot write the outcome file: {}\n", written.error().message());
    }
  }
  return outcome;
}

}  // namespace tarnwick
