// The first thing the program does: make sure ffmpeg can be run, and if it cannot, offer
// (in Russian) to open the ffmpeg download page.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace tarnwick {

using OpenAddress = std::function<void(const std::string& address)>;

// True when `ffmpeg` is on the executable search path. Otherwise runs the download dialogue
// on `in` / `out` and returns false.
bool checkFFmpeg(std::istream& in, std::ostream& out, const OpenAddress& openAddress);

// The dialogue alone: says ffmpeg is missing, asks whether to download it and opens the
// download page with `openAddress` on "y", "yes" or "да" in any letter case.
void offerFFmpegDownload(std::istream& in, std::ostream& out, const OpenAddress& openAddress);

// Lower-cases `text` (Latin, Greek, Cyrillic, Armenian and full-width letters) and removes
// white space at both ends, Unicode blanks included.
std::string normalizeAnswer(const std::string& text);

}  // namespace tarnwick
