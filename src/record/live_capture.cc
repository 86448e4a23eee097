#include "record/live_capture.h"

#include <fstream>
#include <vector>

#include "base/console.h"
#include "platform/interrupts.h"
#include "record/cover_art.h"
#include "record/ffmpeg_finish.h"
#include "record/output_path.h"

namespace tarnwick {
namespace {

std::string nowStamp() { return record::timeStamp(std::chrono::system_clock::now()); }

}  // namespace

std::string fetchCover(const LiveCapture& capture, std::chrono::milliseconds timeLimit) {
  auto client = makeHttpClient();
  return fetchCoverArt(*client, capture.space(), capture.cwd, capture.segments.path(), timeLimit);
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

void savePartialRecording(LiveCapture* capture) {
  console::line("\n[!] Interrupted, saving partial recording...");
  if (capture == nullptr) {
    console::line("[!] No segments recorded, nothing to save");
    platform::endProcess(0);
  }
  capture->mu.lock();  // held until the process ends: the loop appends and updates nothing more
  if (capture->heldLive) {
    if (capture->earlyPendingFrom < capture->earlyPendingTo) {
      console::printf("[!] Segments {}-{} of the start are missing from the partial recording\n",
                      capture->earlyPendingFrom, capture->earlyPendingTo - 1);
    }
    if (auto merged = mergeHeldLiveChunks(*capture); !merged) {
      console::printf("[!] {}\n", merged.error().message());
    }
  }
  (void)capture->segments.close();

  if (capture->totalWritten < 1) {
    console::line("[!] No segments recorded, nothing to save");
    capture->segments.remove();
    platform::endProcess(0);
  }
  console::line("[+] Converting partial recording to m4a...");
  const std::string partialOutput = record::withStampIfTaken(
      record::partialOutputPath(capture->output), record::entryExists, nowStamp);
  AudioTags tags = AudioTags::of(capture->space());
  tags.coverPath = fetchCover(*capture, kSaverCoverTimeLimit);
  auto saved = finishRecording(capture->segments.path(), partialOutput, tags);
  removeCoverArt(tags.coverPath);
  if (!saved) {
    console::printf("[-] Error converting: {}\n", saved.error().message());
    reportKeptAudio(capture->segments.path());  // the captured audio is never lost
    platform::endProcess(1);
  }
  console::printf("[+] Partial recording saved to {}\n", partialOutput);
  capture->segments.remove();
  platform::endProcess(0);
}

}  // namespace tarnwick
