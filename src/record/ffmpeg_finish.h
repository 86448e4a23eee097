// Turning captured segments into the finished, tagged audio file with ffmpeg.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "record/work_files.h"
#include "service/records.h"

namespace tarnwick {

struct AudioTags {
  std::string title;
  std::string artist;     // the host's screen name
  std::string composer;   // the host's display name
  std::string coverPath;  // "" for none

  static AudioTags of(const SpaceMetadata& space);  // without cover
};

// ffmpeg's argument list: copy the audio (no re-encoding), attach the cover, set the tags.
std::vector<std::string> ffmpegArguments(const std::string& input, const std::string& output,
                                         const AudioTags& tags);

// Runs ffmpeg (no shell; each argument passed unchanged) and waits for it.
// Fails with "exit status N" when ffmpeg does not succeed. A stop request through `stop` ends
// ffmpeg and fails the run.
Status runFFmpegWithCover(const std::string& input, const std::string& output,
                          const AudioTags& tags, std::stop_token stop = {});

// Whether a finished file may take the place of an entry already at the output.
enum class Placement {
  kNewFile,          // never: an entry that appeared meanwhile is left alone
  kReplaceExisting,  // yes: the intended replacement of a live recording by its replay
};

// Like runFFmpegWithCover, but ffmpeg writes to a temporary file of this process beside
// `output` (registered in `files` while it is there), which moves to `output` only once it is
// complete, so a failed run never leaves a broken file or clobbers a finished one; `files` hears
// when it has landed. When ffmpeg fails with the cover, it runs once more without it, after a
// "[!] " line on `console`. When a new file cannot take its place because something appeared at
// `output`, the finished file stays under its temporary name, which the error names.
Status finishRecording(const std::string& input, const std::string& output, const AudioTags& tags,
                       WorkFiles& files, Console& console, std::stop_token stop,
                       Placement placement = Placement::kNewFile);

// Says where captured audio was kept after it could not be finished.
void reportKeptAudio(const std::string& path, Console& console);

}  // namespace tarnwick
