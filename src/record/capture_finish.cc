#include "record/capture_finish.h"

#include "record/cover_art.h"
#include "record/transport_stream.h"

namespace tarnwick {

Result<FinishedRecording> finishCapturedAudio(RecordingSession& session, HttpClient& client,
                                              const CapturedAudio& capture) {
  Console& console = session.console();
  TempFile& segments = capture.segments;
  // A close that fails may have lost the last writes: a failed write, said as the live phase says
  // one. What the file holds is finished all the same, and kept, and the recording is no success.
  const Status closed = segments.close();
  if (!closed) {
    console.printf("[!] Cannot write the recording ({}); finishing what was written\n",
                   closed.error().message());
  }
  AudioTags tags;
  std::optional<TempFile> cover;
  if (capture.space != nullptr) {
    tags = AudioTags::of(*capture.space);
    const bool stopped = session.stopRequested();
    cover = fetchCoverArt(stopped ? *session.clientForSaving() : client, *capture.space,
                          session.workDir(), segments.path(), session.files(), console,
                          stopped ? kCoverTimeLimitAfterStop : std::chrono::seconds(0));
    if (cover) tags.coverPath = cover->path();
  }
  auto finished = finishRecording({.input = segments.path(),
                                   .written = capture.written,
                                   .output = capture.output,
                                   .tags = tags,
                                   .placement = capture.placement,
                                   .media = capturedMediaOfFile(segments.path())},
                                  session.files(), console, session.stopToken());
  if (!finished) {
    reportKeptAudio(segments.path(),
                    console);  // captured audio is never deleted by a failed finish
    segments.keep();
    return std::unexpected(finished.error());
  }
  if (!finished->lost && closed) {
    segments.remove();
    return FinishedRecording{.length = finished->length};
  }
  const std::string what =
      finished->lost ? finished->lost->describe()
                     : "may lack the last audio captured (" + closed.error().message() + ")";
  const std::string lost =
      capture.output + " " + what + "; the captured audio is kept in " + segments.path();
  console.printf("[!] {}\n", lost);
  segments.keep();
  return FinishedRecording{.length = finished->length, .lostAudio = lost};
}

}  // namespace tarnwick
