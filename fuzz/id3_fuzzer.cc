// Segment bytes come from the network; the tag's size field is one of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "record/id3.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view segment(reinterpret_cast<const char*>(data), size);
  const std::string_view audio = tarnwick::stripID3Tags(segment);
  // Stripping only ever cuts a prefix off the same buffer.
  if (audio.data() + audio.size() != segment.data() + segment.size()) std::abort();
  return 0;
}
