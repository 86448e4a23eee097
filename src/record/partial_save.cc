#include "record/partial_save.h"

#include <optional>

#include "base/console.h"
#include "record/cover_art.h"
#include "record/ffmpeg_finish.h"
#include "record/output_path.h"

namespace tarnwick {

PartialRecording savePartialRecording(RecordingSession& session, LiveCapture* capture,
                                      const std::string& output, PartialReason reason) {
  if (reason == PartialReason::kStopped) {
    console::line("\n[!] Interrupted, saving partial recording...");
  }
  if (capture == nullptr) {
    console::line("[!] No segments recorded, nothing to save");
    return {PartialSave::kNothingToSave};
  }
  if (const auto [from, to] = capture->earlyPending(); from < to) {
    console::printf("[!] Segments {}-{} of the start are missing from the partial recording\n",
                    from, to - 1);
  }
  if (auto merged = capture->releaseHeldLive(); !merged) {
    console::printf("[!] {}\n", merged.error().message());
  }
  TempFile& segments = capture->segments();
  (void)segments.close();  // what was appended is on disk either way
  if (capture->totalWritten() < 1) {
    console::line("[!] No segments recorded, nothing to save");
    segments.remove();
    return {PartialSave::kNothingToSave};
  }

  console::line("[+] Converting partial recording to m4a...");
  const std::string partialOutput = record::withStampIfTaken(record::partialOutputPath(output),
                                                             record::entryExists, record::nowStamp);
  const AudioSpace space = capture->space();
  AudioTags tags = AudioTags::of(space.metadata);
  auto client = session.clientForSaving();
  const std::optional<TempFile> cover =
      fetchCoverArt(*client, space.metadata, session.workDir(), segments.path(), session.files(),
                    kSaverCoverTimeLimit);
  if (cover) tags.coverPath = cover->path();
  auto saved = finishRecording(segments.path(), partialOutput, tags, session.files(), {});
  if (!saved) {
    console::printf("[-] Error converting: {}\n", saved.error().message());
    reportKeptAudio(segments.path());  // the captured audio is never lost
    segments.keep();
    return {PartialSave::kFailed};
  }
  console::printf("[+] Partial recording saved to {}\n", partialOutput);
  segments.remove();
  return {PartialSave::kSaved, partialOutput};
}

}  // namespace tarnwick
