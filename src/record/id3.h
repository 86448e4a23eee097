// ID3v2 tags, which the service puts before the audio frames of its chunks and between them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick {

struct Id3Tag {
  std::uint64_t end = 0;  // offset of the first byte after the tag (header and body)
  bool complete = true;   // false: the tag claims more bytes than the data holds
};

// The ID3v2 tag whose header starts at `at` in `data`: "ID3", a major version of 2, 3 or 4 and a
// revision below 255, flags, and the body's size in four bytes of 7 bits each, most significant
// first. The size bytes are taken whole, as the service's tags never set their high bits and a
// stray one must not shrink the tag. Nothing when no tag header starts there. A footer, and
// padding that the size does not count, are left to the caller as bytes after the tag.
std::optional<Id3Tag> id3TagAt(std::string_view data, std::uint64_t at);

}  // namespace tarnwick
