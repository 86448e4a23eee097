#include "app/record_command.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/graphql_queries.h"
#include "app/recording_interrupts.h"
#include "base/console.h"
#include "base/file_path.h"
#include "record/companion_file.h"
#include "record/live_recorder.h"
#include "record/output_path.h"
#include "record/replay_recorder.h"
#include "record/temp_file.h"
#include "service/cookie_file.h"
#include "service/space_lookup.h"

namespace tarnwick {

CommandOutcome writeMetadataSidecar(const std::string& output, const AudioSpace& space,
                                    bool sayDone) {
  auto created = record::createCompanionFile(output + ".json");
  if (!created) {
    console::printf("[-] Error creating metadata file: {}\n", created.error().message());
    return CommandOutcome::kFailed;
  }
  CommandOutcome outcome = CommandOutcome::kSucceeded;
  const std::string& path = created->path;
  std::FILE* file = created->file.release();
  const std::string line = toSidecarJson(space) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
    console::printf("[-] Error writing metadata: write {}: {}\n", path, std::strerror(errno));
    outcome = CommandOutcome::kFailed;
  }
  if (std::fclose(file) != 0) {
    console::printf("[-] Error closing metadata file: close {}: {}\n", path, std::strerror(errno));
    outcome = CommandOutcome::kFailed;
  }
  if (sayDone) console::printf("[+] Done! Output: {}\n", output);
  return outcome;
}

namespace {

constexpr CommandOutcome kFailed = CommandOutcome::kFailed;
constexpr CommandOutcome kSucceeded = CommandOutcome::kSucceeded;

// Whether a recording can be finished at `output`, said in a "[-] " line when it cannot. Runs
// before anything is downloaded: finding out afterwards would lose the recording. The command
// does not create folders.
bool outputUsable(const std::string& output) {
  const auto folder = filePath(output).parent_path();
  std::error_code ignored;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ignored)) {
    console::printf("[-] Output folder does not exist: {}\n", pathText(folder));
    return false;
  }
  if (auto usable = record::checkOutputTarget(output); !usable) {
    console::printf("[-] {}\n", usable.error().message());
    return false;
  }
  return true;
}

// A live recording cut short: a saved partial file gets its sidecar, without the "Done" line
// of a whole recording.
std::optional<CommandOutcome> outcomeOfPartial(const LiveOutcome& live, const AudioSpace& space) {
  if (!live.partial) return std::nullopt;
  CommandOutcome outcome = live.writeFailed ? kFailed : kSucceeded;
  if (live.partial->save == PartialSave::kFailed) outcome = kFailed;
  if (live.partial->save == PartialSave::kSaved &&
      writeMetadataSidecar(live.partial->path, space, /*sayDone=*/false) == kFailed) {
    outcome = kFailed;
  }
  return outcome;
}

// From the Space's address to the finished recording and its sidecar, within one session.
CommandOutcome recordSpace(RecordingSession& session, const Settings& settings) {
  auto spaceID = getSpaceID(settings.spaceURL);
  if (!spaceID) {
    console::printf("[-] Invalid Space URL \"{}\": {}\n", settings.spaceURL,
                    spaceID.error().message());
    return kFailed;
  }
  console::printf("[*] Space ID: {}\n", *spaceID);
  // The folder and the kind of file are known before the lookup, the name only after it.
  if (!outputUsable(record::makeAbsolute(settings.outputFile, session.workDir()))) return kFailed;

  auto lookupClient = session.client();
  auto info = getSpaceInfo(*lookupClient, *spaceID, session.endpoints(), session.credentials(),
                           session.clock(), session.graphQL());
  if (session.stopRequested()) return finishStoppedRecording(session, "", {});
  if (!info) {
    console::printf("[-] Error getting space info: {}\n", info.error().message());
    return kFailed;
  }
  console::printf("[+] Playlist URL: {}\n", info->playlistURL);

  const CreatorLegacy& creator = info->space.metadata.creatorResults.result.legacy;
  const record::OutputChoice output = record::settleOutputPath(
      settings.outputFile, session.workDir(), info->space.metadata.title, creator.name,
      creator.screenName, record::entryExists, record::nowStamp);
  if (output.renamedForCollision) console::printf("[*] File exists, using: {}\n", output.path);
  console::printf("[*] Output file: {}\n", output.path);
  if (!outputUsable(output.path)) return kFailed;

  session.files().expectRecordingAt(output.path);
  CommandOutcome outcome = kSucceeded;
  if (info->mode == LookupMode::kLive) {
    auto recorded = downloadLive(session, *spaceID, output.path);
    if (recorded) {
      if (auto partial = outcomeOfPartial(*recorded, info->space)) return *partial;
    }
    if (session.stopRequested()) return finishStoppedRecording(session, output.path, info->space);
    if (!recorded) {
      console::printf("[-] Error during live recording: {}\n", recorded.error().message());
      return kFailed;
    }
    if (recorded->replayFailed) outcome = kFailed;
  } else {
    console::line("[+] Downloading replay...");
    auto recorderClient = session.client();
    auto recorded =
        downloadReplay(session, *recorderClient, info->playlistURL, output.path, &info->space);
    if (session.stopRequested()) return finishStoppedRecording(session, output.path, info->space);
    if (!recorded) {
      console::printf("[-] Error downloading replay: {}\n", recorded.error().message());
      return kFailed;
    }
  }
  if (writeMetadataSidecar(output.path, info->space) == kFailed) return kFailed;
  return outcome;
}

}  // namespace

CommandOutcome runRecordCommand(const Settings& settings) {
  console::printf("{} v{} | {}\n{}\n\n", kDisplayName, kVersion, kWebsite, kCopyright);
  for (const std::string& warning : settings.environmentWarnings) {
    console::printf("[!] {}\n", warning);
  }
  auto cwd = workingDirectory();
  if (!cwd) {
    console::printf("[-] Error getting working directory: {}\n", cwd.error().message());
    return kFailed;
  }
  if (settings.spaceURL.empty()) {
    console::line("[-] Space URL required. Use -s or --space");
    return kFailed;
  }
  std::optional<CookieTable> cookies;
  if (!settings.cookieFile.empty()) {
    cookies = loadCookieFile(settings.cookieFile);
    if (!cookies) return kFailed;
  }
  // Only a run that looks something up touches the cache.
  std::shared_ptr<GraphQLCatalogue> graphQL = openGraphQLCatalogue(settings, consoleNotices());
  RecordingSession session(settings.recordingOptions(), settings.endpoints,
                           Credentials::fromCookies(cookies.value_or(CookieTable{})),
                           curlClientFactory(settings.transferPolicy()), *cwd, systemClock(),
                           std::move(graphQL));
  // From the first request on, an interrupt leaves a finished recording or the captured audio.
  const auto interrupts = stopOnInterrupt(session);
  return recordSpace(session, settings);
}

}  // namespace tarnwick
