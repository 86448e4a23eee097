// Telling what a capture file holds: the service's chunks of a Space with video are MPEG-TS that
// carry a video stream beside the audio, and are finished as a video file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

// What captured chunks hold besides audio.
enum class CapturedMedia { kAudio, kVideo };

// How far into a capture file the program tables are looked for.
inline constexpr std::size_t kMediaProbeBytes = 1024 * 1024;

// kVideo when `bytes` are MPEG-TS whose program map names a video stream (MPEG-1/2 video,
// MPEG-4 Visual, H.264, HEVC), read from the first program association and program map tables
// found; kAudio for anything else.
CapturedMedia capturedMediaOf(std::string_view bytes);

// capturedMediaOf the first kMediaProbeBytes of the file at `path` (kAudio when it cannot be
// read).
CapturedMedia capturedMediaOfFile(const std::string& path);

}  // namespace tarnwick
