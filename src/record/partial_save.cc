/*
 * Turns the audio of a live phase that ended early into a partial recording. The capture first
 * releases the live segments it holds back, then its segment file is closed and converted, with
 * tags and a cover if one was fetched. The segment file is removed once the conversion succeeds or
 * when nothing was written, and kept when the conversion fails.
 */
#include "record/partial_save.h"

#include <optional>

#include "naming/output_path.h"
#include "record/cover_art.h"
#include "record/ffmpeg_finish.h"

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
  // The range is half-open: from 3 and to 7 are printed as segments 3-6 and counted as 4 missing
  // in the result; equal ends mean none.
  const auto [from, to] = capture->earlyPending();
  if (from < to) {
    console.printf("[!] Segments {}-{} of the start are missing from the partial recording\n", from,
                   to - 1);
  }
  // An error here is printed and does not end the save, so the segments already written can still
  // be converted.
  if (auto merged = capture->releaseHeldLive(); !merged) {
    console.printf("[!] {}\n", merged.error().message());
  }
  TempFile& segments = capture->segments();
  (void)segments.close();  // what was appended is on disk either way
  if (capture->totalWritten() < 1) {
    console.line("[!] No segments recorded, nothing to save");
    segments.remove();
    return {PartialSave::kNothingToSave};
  }

  console.line("[+] Converting partial recording to m4a...");
  const std::string partialOutput = naming::withStampIfTaken(naming::partialOutputPath(output),
                                                             naming::entryExists, naming::nowStamp);
  const AudioSpace space = capture->space();
  AudioTags tags = AudioTags::of(space.metadata);
  // After a stop request the session's token is already triggered and would end an ordinary
  // client's transfers; this client gets an empty token instead.
  auto client = session.clientForSaving();
  const std::optional<TempFile> cover =
      fetchCoverArt(*client, space.metadata, session.workDir(), segments.path(), session.files(),
                    console, kSaverCoverTimeLimit);
  if (cover) tags.coverPath = cover->path();
  auto saved = finishRecording(segments.path(), partialOutput, tags, session.files(), console, {});
  if (!saved) {
    const std::string failure = "Error converting: " + saved.error().message();
    console.printf("[-] {}\n", failure);
    reportKeptAudio(segments.path(), console);  // the captured audio is never lost
    segments.keep();
    return {.save = PartialSave::kFailed, .failure = failure};
  }
  console.printf("[+] Partial recording saved to {}\n", partialOutput);
  segments.remove();
  return {.save = PartialSave::kSaved,
          .path = partialOutput,
          .missingSegments = from < to ? static_cast<std::size_t>(to - from) : 0};
}

}  // namespace tarnwick
