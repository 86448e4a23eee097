// Media segments may start with an ID3v2 tag that must not reach the audio stream.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tarnwick {

// `data` without its leading ID3v2 tag, and without a few stray bytes that the service puts
// before the tag of some chunks ("ID3" and version 4 a few bytes in); `data` itself when there
// is no tag in front, or when the tag claims to run past the end (checkSegmentAudio refuses that).
// The result views the same buffer: nothing is copied. Tags between ADTS frames further in stay:
// ffmpeg's ADTS reader skips them.
std::string_view stripID3Tags(std::string_view data);

// Fails unless `data` is a segment of audio: its leading tag must end within it (a segment cut
// short would make ffmpeg skip whatever follows it in the recording), and what follows the tag
// must begin like audio: an MPEG-TS packet (0x47), an ADTS frame (sync word 0xFFF) or a further
// ID3 tag. Anything else, such as an HTML page served with status 200, is no audio.
Status checkSegmentAudio(std::string_view data);

}  // namespace tarnwick
