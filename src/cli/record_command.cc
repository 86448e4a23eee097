#include "cli/record_command.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/console.h"
#include "base/settings.h"
#include "record/interrupt_scope.h"
#include "record/live_recorder.h"
#include "record/output_path.h"
#include "record/replay_recorder.h"
#include "record/temp_file.h"
#include "service/cookie_file.h"
#include "service/space_lookup.h"

namespace tarnwick {
namespace {

std::string nowStamp() { return record::timeStamp(std::chrono::system_clock::now()); }

// The command does not create folders; finding out after a long recording would lose it.
bool outputFolderExists(const std::string& output) {
  const auto folder = std::filesystem::path(output).parent_path();
  std::error_code ignored;
  return folder.empty() || std::filesystem::is_directory(folder, ignored);
}

}  // namespace

CommandOutcome writeMetadataSidecar(const std::string& output, const AudioSpace& space) {
  const std::string path = output + ".json";
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  if (file == nullptr) {
    console::printf("[-] Error creating metadata file: open {}: {}\n", path, std::strerror(errno));
    return CommandOutcome::kFailed;
  }
  CommandOutcome outcome = CommandOutcome::kSucceeded;
  const std::string line = toSidecarJson(space) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
    console::printf("[-] Error writing metadata: write {}: {}\n", path, std::strerror(errno));
    outcome = CommandOutcome::kFailed;
  }
  if (std::fclose(file) != 0) {
    console::printf("[-] Error closing metadata file: close {}: {}\n", path, std::strerror(errno));
    outcome = CommandOutcome::kFailed;
  }
  console::printf("[+] Done! Output: {}\n", output);
  return outcome;
}

namespace {

// Ends listening for interrupts however the command returns.
struct ListeningForInterrupts {
  ListeningForInterrupts() { interrupts::listen(); }
  ~ListeningForInterrupts() {
    interrupts::stopListening();
    interrupts::forgetRecording();
    interrupts::setCapturedAudio("");
  }
};

// Whether a recording can be finished at `output`, said in a "[-] " line when it cannot. Runs
// before anything is downloaded: finding out afterwards would lose the recording.
bool outputUsable(const std::string& output) {
  if (!outputFolderExists(output)) {
    console::printf("[-] Output folder does not exist: {}\n",
                    std::filesystem::path(output).parent_path().string());
    return false;
  }
  if (auto usable = record::checkOutputTarget(output); !usable) {
    console::printf("[-] {}\n", usable.error().message());
    return false;
  }
  return true;
}

}  // namespace

CommandOutcome runRecordCommand() {
  constexpr CommandOutcome kFailed = CommandOutcome::kFailed;
  const Settings& s = settings();
  console::printf("{} v{} | {}\n{}\n\n", kDisplayName, kVersion, kWebsite, kCopyright);

  auto cwd = workingDirectory();
  if (!cwd) {
    console::printf("[-] Error getting working directory: {}\n", cwd.error().message());
    return kFailed;
  }
  if (s.spaceURL.empty()) {
    console::line("[-] Space URL required. Use -s or --space");
    return kFailed;
  }
  // From the first request on, an interrupt leaves a finished recording or the captured audio.
  ListeningForInterrupts listening;
  if (!s.cookieFile.empty() && !loadCookieFile(s.cookieFile)) return kFailed;

  auto spaceID = getSpaceID(s.spaceURL);
  if (!spaceID) {
    console::printf("[-] Invalid Space URL \"{}\": {}\n", s.spaceURL, spaceID.error().message());
    return kFailed;
  }
  console::printf("[*] Space ID: {}\n", *spaceID);
  // The folder and the kind of file are known before the lookup, the name only after it.
  if (!outputUsable(record::makeAbsolute(s.outputFile, *cwd))) return kFailed;

  auto lookupClient = makeHttpClient();
  auto info = getSpaceInfo(*lookupClient, *spaceID);
  if (!info) {
    console::printf("[-] Error getting space info: {}\n", info.error().message());
    return kFailed;
  }
  console::printf("[+] Playlist URL: {}\n", info->playlistURL);

  const CreatorLegacy& creator = info->space.metadata.creatorResults.result.legacy;
  const record::OutputChoice output =
      record::settleOutputPath(s.outputFile, *cwd, info->space.metadata.title, creator.name,
                               creator.screenName, record::entryExists, nowStamp);
  if (output.renamedForCollision) console::printf("[*] File exists, using: {}\n", output.path);
  console::printf("[*] Output file: {}\n", output.path);
  if (!outputUsable(output.path)) return kFailed;

  // Once the recording is at its path, an interrupt only has to write the sidecar.
  interrupts::expectRecordingAt(output.path,
                                [&] { (void)writeMetadataSidecar(output.path, info->space); });
  CommandOutcome outcome = CommandOutcome::kSucceeded;
  if (info->mode == "live") {
    auto recorded = downloadLive(*spaceID, output.path);
    if (!recorded) {
      console::printf("[-] Error during live recording: {}\n", recorded.error().message());
      return kFailed;
    }
    if (recorded->replayFailed) outcome = kFailed;
  } else {
    console::line("[+] Downloading replay...");
    auto recorderClient = makeHttpClient();
    if (auto recorded =
            downloadReplay(*recorderClient, info->playlistURL, output.path, &info->space);
        !recorded) {
      console::printf("[-] Error downloading replay: {}\n", recorded.error().message());
      return kFailed;
    }
  }
  interrupts::withoutInterruption([] { interrupts::forgetRecording(); });
  if (writeMetadataSidecar(output.path, info->space) == kFailed) return kFailed;
  return outcome;
}

}  // namespace tarnwick
