// Turning captured segments into the finished, tagged audio file with ffmpeg, and checking that
// the file holds all of them.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "base/console.h"
#include "base/error.h"
#include "record/ffmpeg_run.h"
#include "record/work_files.h"
#include "record/written_audio.h"

namespace tarnwick {

// Whether a finished file may take the place of an entry already at the output.
enum class Placement {
  kNewFile,          // never: an entry that appeared meanwhile is left alone
  kReplaceExisting,  // yes: the intended replacement of a live recording by its replay
};

// One finish: the capture file `input`, which holds `written`, into `output`.
struct FinishJob {
  std::string input;
  WrittenAudio written;
  std::string output;
  AudioTags tags;
  Placement placement = Placement::kNewFile;
  CapturedMedia media = CapturedMedia::kAudio;  // what `input` holds besides audio
};

// Captured audio that a finished file lacks.
struct LostAudio {
  AudioSeconds written{0};               // what went into the capture file
  std::optional<AudioSeconds> finished;  // what the file plays, when ffmpeg said
  std::string inputError;                // ffmpeg's error line about its input, when it gave one
  bool shortOfWritten = false;           // it plays more than one segment less than was written

  // "plays 10.2 s of the 28.6 s of audio captured (18.4 s missing)", or what ffmpeg said.
  std::string describe() const;
};

struct FinishedFile {
  std::optional<AudioSeconds> length;  // how long it plays, when ffmpeg said
  std::optional<LostAudio> lost;       // set when it lacks captured audio
};

// Whether a file of `length` (nothing: unknown) from `written` lacks captured audio: more than
// one segment's worth, or what ffmpeg could not read of its input (`inputError`).
std::optional<LostAudio> lostAudio(const WrittenAudio& written,
                                   const std::optional<AudioSeconds>& length,
                                   std::string inputError);

// Has ffmpeg write the job's output. It writes to a temporary file of this process beside the
// output (registered in `files` while it is there), which moves to the output only once it is
// complete, so a failed run never leaves a broken file or clobbers a finished one; `files` hears
// when it has landed. Then:
// - when ffmpeg failed because of the cover (its error names the cover or the cover's stream),
//   it runs once more without it, after a "[!] " line; never after a write failure;
// - a full disk fails with the one reason "no space left on <folder>";
// - a file that lacks captured audio (see lostAudio) still takes the place of a new output, and
//   says so in the result; it never replaces an existing one (the live recording a replay was to
//   replace): that fails instead;
// - when a new file cannot take its place because something appeared at the output, it stays
//   under its temporary name, which the error names.
// A stop requested through `interrupt` lets the finish run to its end (see runFFmpegWithCover).
Result<FinishedFile> finishRecording(const FinishJob& job, WorkFiles& files, Console& console,
                                     std::stop_token interrupt = {});

// Says where captured audio was kept after it could not be finished.
void reportKeptAudio(const std::string& path, Console& console);

}  // namespace tarnwick
