// How much audio went into a capture file, segment by segment: what its finished file must play.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "record/audio_frames.h"

namespace tarnwick {

struct WrittenAudio {
  AudioSeconds measured{0};    // the segments whose frames told their length
  std::size_t segments = 0;    // every segment written
  std::size_t unmeasured = 0;  // those whose frames did not tell
  AudioSeconds longest{0};     // the longest segment: what one segment lost may amount to

  void add(const std::optional<AudioSeconds>& length) {
    ++segments;
    if (!length) {
      ++unmeasured;
      return;
    }
    measured += *length;
    longest = std::max(longest, *length);
  }

  void add(const WrittenAudio& more) {
    measured += more.measured;
    segments += more.segments;
    unmeasured += more.unmeasured;
    longest = std::max(longest, more.longest);
  }
};

}  // namespace tarnwick
