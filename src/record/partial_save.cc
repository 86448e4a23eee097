#include "record/partial_save.h"

#include <algorithm>
#include <optional>

#include "naming/output_path.h"

namespace tarnwick {

PartialRecording savePartialRecording(RecordingSession& session, LiveCapture* capture,
                                      const std::string& output, PartialReason reason) {
  Console& console = session.console();
  if (reason == PartialReason::kStopped) {
    console.line("\n[!] Interrupted, saving partial recording...");
  }
  if (capture == nullptr) {
    console.line("[!] No segments recorded, nothing to save");
    return {PartialSave::kNothingToSave};
  }
  const auto [from, to] = capture->earlyPending();
  if (from < to) {
    console.printf("[!] Segments {}-{} of the start are missing from the partial recording\n", from,
                   to - 1);
  }
  if (auto merged = capture->releaseHeldLive(); !merged) {
    console.printf("[!] {}\n", merged.error().message());
  }
  TempFile& segments = capture->segments();
  if (capture->totalWritten() < 1) {
    console.line("[!] No segments recorded, nothing to save");
    segments.remove();
    return {PartialSave::kNothingToSave};
  }

  console.line("[+] Converting partial recording to m4a...");
  const std::string partialOutput = naming::withStampIfTaken(naming::partialOutputPath(output),
                                                             naming::entryExists, naming::nowStamp);
  const AudioSpace space = capture->space();
  auto saved = finishCapturedAudio(session, *session.clientForSaving(),
                                   {.segments = segments,
                                    .written = capture->writtenAudio(),
                                    .output = partialOutput,
                                    .space = &space.metadata});
  if (!saved) {
    const std::string failure = "Error converting: " + saved.error().message();
    console.printf("[-] {}\n", failure);
    return {.save = PartialSave::kFailed, .failure = failure};
  }
  console.printf("[+] Partial recording saved to {}\n", partialOutput);
  return {.save = PartialSave::kSaved,
          .path = partialOutput,
          .finished = std::move(*saved),
          .missingSegments = static_cast<std::size_t>(std::max<std::int64_t>(0, to - from) +
                                                      capture->liveMissing())};
}

}  // namespace tarnwick
