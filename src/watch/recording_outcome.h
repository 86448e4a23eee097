// How a recording that the watch started ended, told by the recording itself: the record command,
// given --outcome-file, writes one line of JSON there at its end, and the watch reads it once the
// recording's process is over. The recording's log is for people; this is for the watch.
//   {"result":"finished","output":"...","sidecar":"...","missing":0,"audioSeconds":3512.4,
//    "cause":""}
// Readers ignore fields they do not know, so that later versions can add some.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick::watch {

// A cause longer than this is cut: the watch shows it on one line.
inline constexpr std::size_t kOutcomeCauseMaxBytes = 4096;
// A larger outcome file is refused: a real one takes a few hundred bytes, the longest possible
// one (two long paths and a cause, every character escaped) under 100 KB.
inline constexpr std::size_t kOutcomeFileMaxBytes = 256 * 1024;
// The watch's outcome file of a recording is named after its output, with this added.
inline constexpr std::string_view kOutcomeFileSuffix = ".outcome.json";

enum class RecordingResult {
  kFinished,  // the recording is at `output`
  // It was cut short, and what was captured is the partial file at `output`; or the file at
  // `output` lacks some of the captured audio, which `cause` says, naming where that is kept.
  kPartial,
  kFailed,  // nothing usable was made; `cause` says why
};

struct RecordingOutcome {
  RecordingResult result = RecordingResult::kFailed;
  std::string output;        // the file that holds the recording, or ""
  std::string sidecar;       // its metadata file, or "" when none was written
  std::int64_t missing = 0;  // segments known to be missing from it
  std::optional<double> audioSeconds;  // how long it plays, as ffmpeg said; none: unknown
  std::string cause;  // what went wrong, as the recording said it; "" when nothing did
};

// The outcome as one line of JSON (without the line feed), its cause cut at
// kOutcomeCauseMaxBytes.
std::string toJsonLine(const RecordingOutcome& outcome);
// The outcome in `text`; an error when it is not one.
Result<RecordingOutcome> recordingOutcomeOf(std::string_view text);

// Writes the outcome as a new file at `path` (never through a link, never over anything).
Status writeRecordingOutcome(const std::string& path, const RecordingOutcome& outcome);
// Reads the outcome file at `path`; an error when it is missing or no outcome.
Result<RecordingOutcome> readRecordingOutcome(const std::string& path);

}  // namespace tarnwick::watch
