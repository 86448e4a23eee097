// Real media for the fake service: AAC chunks in two containers and a JPEG picture, made by
// ffmpeg once per process and shared by every server, plus the ID3 tag that the service puts
// in front of each chunk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fake {

inline constexpr std::size_t kHlsTimestampTagSize = 73;

// An ID3v2.4 tag with one PRIV frame "com.apple.streaming.transportStreamTimestamp" holding
// the 33-bit MPEG timestamp (90 kHz) of the chunk's first sample, as HLS audio chunks carry;
// with `extraFrameBytes` > 0 a further TXXX frame of that many bytes follows (the service adds
// frames of its own, so its tags vary in size).
std::string hlsTimestampTag(std::uint64_t timestamp90kHz, std::size_t extraFrameBytes = 0);

// The offset of the ADTS frame that starts at or after `near` in `adts` (its size if none).
std::size_t adtsFrameBoundaryNear(const std::string& adts, std::size_t near);

struct MediaPool {
  std::vector<std::string> adts;    // one tone per entry, plain ADTS AAC
  std::vector<std::string> mpegts;  // the same tones muxed into MPEG-TS
  std::string jpeg;                 // 400x400 picture
};

// Chunks of a Space with video: for each rendition, `poolSize` MPEG-TS chunks of H.264 and AAC
// cut from one stream (their timestamps run on from chunk to chunk), each starting on a key frame.
struct VideoPool {
  std::vector<std::vector<std::string>> renditions;  // in the order of the sizes asked for
};
// Made on first use for each set of sizes (one ffmpeg run per rendition) and kept. Throws
// std::runtime_error when ffmpeg fails.
std::shared_ptr<const VideoPool> videoPool(double chunkSeconds, int poolSize,
                                           const std::vector<std::pair<int, int>>& sizes);

// The pool for chunks of `chunkSeconds` with `poolSize` tones; made on first use (one ffmpeg
// run) and kept for the rest of the process. Throws std::runtime_error when ffmpeg fails.
std::shared_ptr<const MediaPool> mediaPool(double chunkSeconds, int poolSize);

}  // namespace fake
