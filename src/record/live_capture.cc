#include "record/live_capture.h"

#include "base/console.h"
#include "platform/interrupts.h"
#include "record/cover_art.h"
#include "record/ffmpeg_finish.h"
#include "record/output_path.h"

namespace tarnwick {

std::string fetchCover(const LiveCapture& capture) {
  auto client = makeHttpClient();
  return fetchCoverArt(*client, capture.space(), capture.cwd, capture.segments.path());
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
    tags.coverPath = fetchCover(capture);
    if (auto saved = finishRecording(capture.segments.path(), partialOutput, tags); !saved) {
      console::printf("[-] Error converting: {}\n", saved.error().message());
      // The captured audio must not be lost with the failed conversion.
      console::printf("[!] Captured segments kept in {}\n", capture.segments.path());
      keepSegments = true;
    } else {
      console::printf("[+] Partial recording saved to {}\n", partialOutput);
    }
    removeCoverArt(tags.coverPath);
  }
  if (!keepSegments) capture.segments.remove();
  platform::endProcess(0);
}

}  // namespace tarnwick
