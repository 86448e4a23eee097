#include "record/id3.h"

#include <cstdint>

namespace tarnwick {

std::string_view stripID3Tags(std::string_view data) {
  constexpr std::size_t kHeaderLength = 10;
  if (data.size() < kHeaderLength || !data.starts_with("ID3")) return data;
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(data[i]));
  };
  // The size is syncsafe (7 bits per byte); the bytes are taken whole, as the service's
  // tags never set the high bits and a stray one must not shrink the tag.
  const std::uint64_t size = (byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9);
  const std::uint64_t tagEnd = size + kHeaderLength;
  if (tagEnd < data.size()) return data.substr(tagEnd);
  return data;
}

}  // namespace tarnwick
