// Segment bytes come from the network: tags with their sizes, frame headers with their lengths,
// MPEG-TS packets with their adaptation fields, all of them the sender's to choose.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "record/audio_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view segment(reinterpret_cast<const char*>(data), size);
  const auto audio = tarnwick::readSegmentAudio(segment);
  if (!audio) return 0;
  if (audio->start >= segment.size()) std::abort();
  if (audio->length && !(std::isfinite(audio->length->count()) && audio->length->count() > 0)) {
    std::abort();
  }
  // What a recording keeps of it reads as audio from its first byte, of the same length.
  const auto kept = tarnwick::readSegmentAudio(segment.substr(audio->start));
  if (!kept || kept->start != 0 || kept->length.has_value() != audio->length.has_value()) {
    std::abort();
  }
  if (kept->length && *kept->length != *audio->length) std::abort();
  return 0;
}
