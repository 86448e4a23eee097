#include "cli/record_command.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/console.h"
#include "base/settings.h"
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

bool writeMetadataSidecar(const std::string& output, const AudioSpace& space) {
  const std::string path = output + ".json";
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  if (file == nullptr) {
    console::printf("[-] Error creating metadata file: open {}: {}\n", path, std::strerror(errno));
    return false;
  }
  const std::string line = toSidecarJson(space) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
    console::printf("[-] Error writing metadata: write {}: {}\n", path, std::strerror(errno));
  }
  if (std::fclose(file) != 0) {
    console::printf("[-] Error closing metadata file: close {}: {}\n", path, std::strerror(errno));
  }
  return true;
}

void runRecordCommand() {
  const Settings& s = settings();
  console::printf("{} v{} | {}\n{}\n\n", kDisplayName, kVersion, kWebsite, kCopyright);

  auto cwd = workingDirectory();
  if (!cwd) {
    console::printf("[-] Error getting working directory: {}\n", cwd.error().message());
    return;
  }
  if (s.spaceURL.empty()) {
    console::line("[-] Space URL required. Use -s or --space");
    return;
  }
  if (!s.cookieFile.empty() && !loadCookieFile(s.cookieFile)) return;

  auto spaceID = getSpaceID(s.spaceURL);
  if (!spaceID) {
    console::printf("[-] Invalid Space URL \"{}\": {}\n", s.spaceURL, spaceID.error().message());
    return;
  }
  console::printf("[*] Space ID: {}\n", *spaceID);

  auto lookupClient = makeHttpClient();
  auto info = getSpaceInfo(*lookupClient, *spaceID);
  if (!info) {
    console::printf("[-] Error getting space info: {}\n", info.error().message());
    return;
  }
  console::printf("[+] Playlist URL: {}\n", info->playlistURL);

  const CreatorLegacy& creator = info->space.metadata.creatorResults.result.legacy;
  const record::OutputChoice output =
      record::settleOutputPath(s.outputFile, *cwd, info->space.metadata.title, creator.name,
                               creator.screenName, record::entryExists, nowStamp);
  if (output.renamedForCollision) console::printf("[*] File exists, using: {}\n", output.path);
  console::printf("[*] Output file: {}\n", output.path);
  if (!outputFolderExists(output.path)) {
    console::printf("[-] Output folder does not exist: {}\n",
                    std::filesystem::path(output.path).parent_path().string());
    return;
  }

  if (info->mode == "live") {
    if (auto recorded = downloadLive(*spaceID, output.path); !recorded) {
      console::printf("[-] Error during live recording: {}\n", recorded.error().message());
      return;
    }
  } else {
    console::line("[+] Downloading replay...");
    auto recorderClient = makeHttpClient();
    if (auto recorded =
            downloadReplay(*recorderClient, info->playlistURL, output.path, &info->space);
        !recorded) {
      console::printf("[-] Error downloading replay: {}\n", recorded.error().message());
      return;
    }
  }
  if (writeMetadataSidecar(output.path, info->space)) {
    console::printf("[+] Done! Output: {}\n", output.path);
  }
}

}  // namespace tarnwick
