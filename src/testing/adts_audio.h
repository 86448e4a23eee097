// ADTS frames made up for tests of what reads segments: AAC LC, 44.1 kHz, stereo.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::testing {

inline constexpr std::size_t kAdtsHeaderBytes = 7;
inline constexpr std::size_t kAdtsMaxFrameBytes = 8191;
inline constexpr double kAdtsFrameSeconds = 1024.0 / 44100;

// One frame of `length` bytes in all (a 7-byte header, or 9 with a CRC), holding `blocks` raw
// data blocks of 1024 samples each, its payload `fill`.
inline std::string adtsFrame(std::size_t length = 200, bool crc = false, int blocks = 1,
                             char fill = '\x21') {
  const unsigned rate = 4;  // 44100
  const unsigned channels = 2;
  std::string frame = {'\xff', static_cast<char>(crc ? 0xF0 : 0xF1),
                       static_cast<char>(0x40 | rate << 2 | channels >> 2),
                       static_cast<char>((channels & 3) << 6 | (length >> 11 & 3)),
                       static_cast<char>(length >> 3 & 0xFF),
                       static_cast<char>((length & 7) << 5 | 0x1F),
                       static_cast<char>(0xFC | (blocks - 1))};
  frame.resize(length, fill);
  return frame;
}

// Whole frames that carry `text` in the payload of the first, `size` bytes in all when that is
// more than the text needs.
inline std::string adtsAudio(std::string_view text, std::size_t size = 0) {
  std::string audio;
  std::size_t left = std::max(size, text.size() + kAdtsHeaderBytes);
  while (left > 0) {
    std::size_t length = std::min(left, kAdtsMaxFrameBytes);
    if (left > length && left - length < kAdtsHeaderBytes) length -= kAdtsHeaderBytes;
    std::string frame = adtsFrame(length, false, 1, '.');
    if (audio.empty()) frame.replace(kAdtsHeaderBytes, text.size(), text);
    audio += frame;
    left -= length;
  }
  return audio;
}

}  // namespace tarnwick::testing
