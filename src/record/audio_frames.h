// What the bytes of one media segment hold: where its audio frames begin, and how long they play.
// The service's chunks are ADTS AAC behind an ID3 tag, sometimes MPEG-TS; what it sends in their
// place when something goes wrong (an HTML page, an error text, a chunk cut short or filled with
// zeros) must never reach a recording, where ffmpeg would stop reading at it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

using AudioSeconds = std::chrono::duration<double>;

// How many bytes that are neither tag nor audio may come before the first frame. The service puts
// a few stray bytes before some tags and padding after others: a few KB is far more than that.
inline constexpr std::size_t kMaxBytesBeforeAudio = 4096;

struct SegmentAudio {
  // Where the first frame starts: the tags and stray bytes before it are not audio.
  std::size_t start = 0;
  // How long the frames play, when they tell it: ADTS frames do, alone or carried in MPEG-TS.
  std::optional<AudioSeconds> length;
};

// Reads the bytes of one segment: leading ID3v2 tags of any version, with stray bytes or padding
// around them, then a chain of frames that starts within kMaxBytesBeforeAudio after them and runs
// to the segment's end: ADTS frames (each one's length leads to the next one's sync word; ID3 tags
// may sit between them) or MPEG-TS packets (a sync byte every 188 bytes). Anything else fails,
// saying why: no frames (text, an HTML page), a chain that breaks off (a chunk cut short or
// damaged), a leading tag that runs past the end.
Result<SegmentAudio> readSegmentAudio(std::string_view data);

}  // namespace tarnwick
