// Turning captured segments into the finished, tagged audio file with ffmpeg.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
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
// Fails with "exit status N" when ffmpeg does not succeed.
Status runFFmpegWithCover(const std::string& input, const std::string& output,
                          const AudioTags& tags);

// Like runFFmpegWithCover, but ffmpeg writes to a temporary file beside `output` that replaces
// `output` only once it is complete, so a failed run never leaves a broken file or clobbers a
// finished one.
Status finishRecording(const std::string& input, const std::string& output, const AudioTags& tags);

}  // namespace tarnwick
