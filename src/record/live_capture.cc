#include "record/live_capture.h"

#include <fstream>
#include <vector>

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

Status mergeHeldLiveChunks(LiveCapture& capture) {
  if (!capture.heldLive) return {};
  TempFile& held = *capture.heldLive;
  (void)held.close();
  std::ifstream in(held.path(), std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count == 0) break;
    if (auto appended = capture.segments.append({buffer.data(), count}); !appended) {
      return fail(Error::wrap("live segments kept in " + held.path() + ": ", appended.error()));
    }
  }
  if (in.bad()) return fail("live segments kept in " + held.path() + ": read failed");
  held.remove();
  capture.heldLive.reset();
  return {};
}

void savePartialRecording(LiveCapture& capture) {
  capture.mu.lock();  // held until the process ends: the loop appends and updates nothing more
  console::line("\n[!] Interrupted, saving partial recording...");
  if (capture.heldLive) {
    if (capture.earlyPendingFrom < capture.earlyPendingTo) {
      console::printf("[!] Segments {}-{} of the start are missing from the partial recording\n",
                      capture.earlyPendingFrom, capture.earlyPendingTo - 1);
    }
    if (auto merged = mergeHeldLiveChunks(capture); !merged) {
      console::printf("[!] {}\n", merged.error().message());
    }
  }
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
