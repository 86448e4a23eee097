// Finishing what a recording captured: the capture file into the tagged audio file, with the
// host's picture as cover, checked against the audio that went into it. The replay, the end of a
// live recording and the partial save all finish this way.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "record/ffmpeg_finish.h"
#include "record/recording_session.h"
#include "record/temp_file.h"
#include "record/written_audio.h"
#include "service/http_client.h"
#include "service/records.h"

namespace tarnwick {

// A cover fetched after a stop may not hold up the finish for long: the user is waiting to leave.
inline constexpr std::chrono::seconds kCoverTimeLimitAfterStop{10};

struct CapturedAudio {
  TempFile& segments;  // the capture file
  WrittenAudio written;
  // Where it goes, and whether it may replace what is there.
  std::string output;
  Placement placement = Placement::kNewFile;
  // The tags and the cover's source; none without.
  const SpaceMetadata* space = nullptr;
};

// What became of captured audio that was finished.
struct FinishedRecording {
  std::optional<AudioSeconds> length;  // how long the finished file plays, when ffmpeg said
  // When the file lacks some of the captured audio: what the "[!] " line said (without the mark),
  // naming the capture file, which then stays.
  std::string lostAudio;
};

// Closes the capture file and has ffmpeg finish it into the output (see finishRecording), the
// cover fetched through `client`. The capture file goes once the output holds all of it; when
// the output lacks some, or the capture file could not be closed (a failed write: its last
// audio may be lost), it stays and a "[!] " line says so. When the finish fails it stays too,
// named on a "[!] " line, and the error is returned. A stop lets the finish run to its end.
Result<FinishedRecording> finishCapturedAudio(RecordingSession& session, HttpClient& client,
                                              const CapturedAudio& capture);

}  // namespace tarnwick
