// Running ffmpeg to turn captured segments into the tagged audio file, and reading what it
// reports: its error lines, and how long the file it wrote plays.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "platform/process.h"
#include "record/audio_frames.h"
#include "record/transport_stream.h"
#include "service/records.h"

namespace tarnwick {

struct AudioTags {
  std::string title;
  std::string artist;     // the host's screen name
  std::string composer;   // the host's display name
  std::string coverPath;  // "" for none

  static AudioTags of(const SpaceMetadata& space);  // without cover
};

// ffmpeg's argument list: only its errors on its standard error (no banner, which would show the
// title raw, and no statistics), a progress report on its standard output; then copy the audio
// (no re-encoding), attach the cover, set the tags. A capture with video is copied whole into a
// container that takes video (its first video stream and the audio; the cover only in MP4, which
// keeps it as cover art: MOV drops it and Matroska would show it as a second video), and as
// audio alone into any other.
std::vector<std::string> ffmpegArguments(const std::string& input, const std::string& output,
                                         const AudioTags& tags,
                                         CapturedMedia media = CapturedMedia::kAudio);

// At most this many error lines of one run are shown, each cut to about kFFmpegLineShownBytes.
inline constexpr std::size_t kFFmpegLinesShown = 8;
inline constexpr std::size_t kFFmpegLineShownBytes = 300;

// What one ffmpeg run reported.
struct FFmpegReport {
  platform::ExitStatus exit;
  // How long the file it wrote plays, from its progress report once that said it had ended.
  std::optional<AudioSeconds> outputLength;
  // Its error lines as it wrote them, the last few of them.
  std::vector<std::string> errors;
  // The output time the progress report gave last, until it ends.
  std::optional<AudioSeconds> lastOutputTime;

  bool succeeded() const { return exit.success(); }
  // Whether an error line says `text` (a path, a system error's words).
  bool said(std::string_view text) const;
  // The run's failure: "exit status N" (or "signal: N"), with ffmpeg's last telling error line
  // as the reason when it gave one.
  Error failure() const;
  // One line of the progress report ("out_time_us=...", "progress=end").
  void takeProgressLine(std::string_view line);
  // One error line.
  void takeErrorLine(std::string_view line);
};

// Runs ffmpeg on the search path (no shell; each argument passed unchanged) and waits for it.
// It runs in a process group of its own, with its standard output and error read through pipes:
// its error lines go to `console` as they come, escaped and cut short. A stop requested through
// `interrupt` does not end it, since what it finishes is captured audio: the first one is said on
// `console`, and only a second Ctrl+C, which ends the program at once, ends ffmpeg too. Fails
// only when ffmpeg cannot be run.
Result<FFmpegReport> runFFmpegWithCover(const std::string& input, const std::string& output,
                                        const AudioTags& tags, Console& console,
                                        std::stop_token interrupt = {},
                                        CapturedMedia media = CapturedMedia::kAudio);

}  // namespace tarnwick
