#include "record/live_capture.h"

#include <filesystem>

#include "base/console.h"
#include "platform/interrupts.h"
#include "record/ffmpeg_finish.h"
#include "record/output_path.h"
#include "record/segment_fetch.h"

namespace tarnwick {

std::string fetchCover(const SpaceMetadata& space, const LiveCapture& capture) {
  const std::string& picture = space.creatorResults.result.legacy.profileImageURLHTTPS;
  if (picture.empty()) return {};
  const std::string coverPath = coverPathFor(capture.cwd, capture.segments.path());
  auto client = makeHttpClient();
  if (auto cover = downloadProfileImage(*client, picture, coverPath); !cover) {
    console::printf("[!] Warning: failed to download cover art: {}\n", cover.error().message());
    std::error_code ignored;
    std::filesystem::remove(coverPath, ignored);
    return {};
  }
  return coverPath;
}

void savePartialRecording(LiveCapture& capture) {
  capture.mu.lock();  // held until the process ends: the loop appends and updates nothing more
  console::line("\n[!] Interrupted, saving partial recording...");
  (void)capture.segments.close();

  bool keepSegments = false;
  if (capture.totalWritten < 1) {
    console::line("[!] No segments recorded, nothing to save");
  } else {
    console::line("[+] Converting partial recording to m4a...");
    const std::string partialOutput = record::partialOutputPath(capture.output);
    AudioTags tags = AudioTags::of(capture.space());
    tags.coverPath = fetchCover(capture.space(), capture);
    if (auto saved = finishRecording(capture.segments.path(), partialOutput, tags); !saved) {
      console::printf("[-] Error converting: {}\n", saved.error().message());
      // The captured audio must not be lost with the failed conversion.
      console::printf("[!] Captured segments kept in {}\n", capture.segments.path());
      keepSegments = true;
    } else {
      console::printf("[+] Partial recording saved to {}\n", partialOutput);
    }
    std::error_code ignored;
    if (!tags.coverPath.empty()) std::filesystem::remove(tags.coverPath, ignored);
  }
  if (!keepSegments) capture.segments.remove();
  platform::endProcess(0);
}

}  // namespace tarnwick
