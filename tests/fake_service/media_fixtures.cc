/*
 * Makes audio, picture and video samples by running ffmpeg in a temporary directory and reading
 * the results into memory. mediaPool() and videoPool() are the entry points: each holds its own
 * mutex while it looks up its cache and, on a miss, generates, so concurrent callers wait and then
 * share one immutable pool. The remaining functions work on bytes alone: one builds an ID3 tag
 * around a timestamp, the other walks ADTS frame headers to find a place to cut.
 */
#include "fake_service/media_fixtures.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace fake {
namespace {

namespace fs = std::filesystem;

// Writes 28 bits as four bytes of 7 bits, high part first, as ID3v2.4 sizes require: 173 becomes
// 00 00 01 2D. Higher bits of `value` would be lost.
void appendSyncsafe(std::string& out, std::uint32_t value) {
  for (int shift = 21; shift >= 0; shift -= 7)
    out.push_back(static_cast<char>((value >> shift) & 0x7f));
}

std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that could not be opened fails the first test, an empty one the second.
  if (!in || bytes.str().empty())
    throw std::runtime_error("fake service: ffmpeg made no " + path.string());
  return bytes.str();
}

// Removes the scratch directory however the generation ends.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    std::random_device random;
    // The random suffix keeps test processes that run at the same time out of each other's files.
    path = fs::temp_directory_path() / fmt::format("tarnwick-fake-media-{:x}", random());
    fs::create_directories(path);
  }
  ~ScratchDir() {
    // Errors are swallowed because this may run while an exception unwinds, where a second one
    // would end the process.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// Builds a single ffmpeg command with one sine input per tone and the picture as last input. With
// poolSize 3 the tones are 330, 440 and 550 Hz on inputs 0 to 2, and the picture is input 3.
MediaPool generate(double chunkSeconds, int poolSize) {
  ScratchDir dir;
  std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y";
  for (int i = 0; i < poolSize; ++i) {
    command += fmt::format(" -f lavfi -i sine=frequency={}:sample_rate=44100:duration={}",
                           330 + 110 * i, chunkSeconds);
  }
  command += " -f lavfi -i color=c=blue:s=400x400:d=1";
  for (int i = 0; i < poolSize; ++i) {
    // Each name is both ffmpeg's muxer name and the file's stem; the files have no extension, so
    // -f has to state the format.
    for (const char* format : {"adts", "mpegts"}) {
      command += fmt::format(" -map {}:a -c:a aac -b:a 64k -f {} {}", i, format,
                             quoted(dir.path / fmt::format("{}{}", format, i)));
    }
  }
  command += fmt::format(" -map {}:v -frames:v 1 {}", poolSize, quoted(dir.path / "photo.jpg"));
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("fake service: ffmpeg failed to make the media: " + command);
  }

  MediaPool pool;
  for (int i = 0; i < poolSize; ++i) {
    pool.adts.push_back(readWholeFile(dir.path / fmt::format("adts{}", i)));
    pool.mpegts.push_back(readWholeFile(dir.path / fmt::format("mpegts{}", i)));
  }
  pool.jpeg = readWholeFile(dir.path / "photo.jpg");
  return pool;
}

// Encodes one continuous stream and has ffmpeg cut it. The segment muxer cuts at key frames, so
// these are forced at multiples of chunkSeconds: 3 s and a pool of 4 give 12 s with key frames at
// 0, 3, 6 and 9.
std::vector<std::string> videoRendition(double chunkSeconds, int poolSize, int width, int height) {
  ScratchDir dir;
  constexpr int kFrameRate = 10;
  const double seconds = chunkSeconds * poolSize;
  const std::string command = fmt::format(
      "ffmpeg -nostdin -hide_banner -loglevel error -y"
      " -f lavfi -i testsrc=size={}x{}:rate={}:duration={}"
      " -f lavfi -i sine=frequency=550:sample_rate=44100:duration={}"
      " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -force_key_frames 'expr:gte(t,n_forced*{})'"
      " -c:a aac -b:a 64k -f segment -segment_time {} -segment_format mpegts {}",
      width, height, kFrameRate, seconds, seconds, chunkSeconds, chunkSeconds,
      quoted(dir.path / "chunk%03d.ts"));
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("fake service: ffmpeg failed to make the video: " + command);
  }
  std::vector<std::string> chunks;
  // Collects files up to the first missing number, so the count follows what ffmpeg wrote and not
  // poolSize. The {:03} here must match the %03d above.
  for (int i = 0; fs::exists(dir.path / fmt::format("chunk{:03}.ts", i)); ++i) {
    chunks.push_back(readWholeFile(dir.path / fmt::format("chunk{:03}.ts", i)));
  }
  if (chunks.empty()) throw std::runtime_error("fake service: ffmpeg made no video chunks");
  return chunks;
}

}  // namespace

std::shared_ptr<const VideoPool> videoPool(double chunkSeconds, int poolSize,
                                           const std::vector<std::pair<int, int>>& sizes) {
  static std::mutex mutex;
  static std::map<std::tuple<double, int, std::vector<std::pair<int, int>>>,
                  std::shared_ptr<const VideoPool>>
      cache;
  std::lock_guard lock(mutex);
  // The order of `sizes` is part of the key, as it sets the order of the renditions. If generation
  // throws, the entry stays null and the next call tries again.
  auto& entry = cache[{chunkSeconds, poolSize, sizes}];
  if (!entry) {
    VideoPool pool;
    for (const auto& [width, height] : sizes) {
      pool.renditions.push_back(videoRendition(chunkSeconds, poolSize, width, height));
    }
    entry = std::make_shared<const VideoPool>(std::move(pool));
  }
  return entry;
}

std::string hlsTimestampTag(std::uint64_t timestamp90kHz, std::size_t extraFrameBytes) {
  static constexpr char kOwner[] = "com.apple.streaming.transportStreamTimestamp";  // + its NUL
  // The owner with its NUL is 45 bytes and the timestamp 8, so the frame body is 53. With two
  // 10-byte headers the plain tag comes to kHlsTimestampTagSize, 73.
  constexpr std::uint32_t kFrameBodySize = sizeof kOwner + 8;
  // `extraFrameBytes` counts the frame's body without its 10-byte header: 100 adds 110 bytes, for
  // a tag of 183.
  const std::uint32_t extra =
      extraFrameBytes > 0 ? static_cast<std::uint32_t>(10 + extraFrameBytes) : 0;
  const std::uint32_t tagBodySize = 10 + kFrameBodySize + extra;

  std::string tag = "ID3";
  tag += {'\x04', '\x00', '\x00'};  // version 2.4.0, no flags
  appendSyncsafe(tag, tagBodySize);
  tag += "PRIV";
  appendSyncsafe(tag, kFrameBodySize);
  tag += {'\x00', '\x00'};
  tag.append(kOwner, sizeof kOwner);
  // Keeps 33 bits, so the value wraps to 0 after about 26.5 hours.
  std::uint64_t timestamp = timestamp90kHz & ((std::uint64_t{1} << 33) - 1);
  // Eight bytes, high byte first: one second, 90000, ends in 01 5F 90.
  for (int shift = 56; shift >= 0; shift -= 8) tag.push_back(static_cast<char>(timestamp >> shift));
  if (extra > 0) {
    tag += "TXXX";
    appendSyncsafe(tag, static_cast<std::uint32_t>(extraFrameBytes));
    tag += {'\x00', '\x00'};
    std::string body = "\x03participants";  // UTF-8, a description, its NUL and a JSON text
    body += '\0';
    body += R"({"listeners":[]})";
    // Pads with spaces, which JSON allows after the text; a size below 30 cuts the text short.
    body.resize(extraFrameBytes, ' ');
    tag += body;
  }
  return tag;
}

// Hops from header to header, since searching for a sync pattern could hit audio data. `adts` must
// begin at a frame.
std::size_t adtsFrameBoundaryNear(const std::string& adts, std::size_t near) {
  std::size_t at = 0;
  while (at + 7 <= adts.size() && at < near) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(adts[at + i]); };
    // The 13-bit frame length, header included, is spread over three bytes: 01, 20, 1F in bytes 3
    // to 5 give 2048 + 256 + 0 = 2304.
    const std::size_t length = ((byte(3) & 0x03u) << 11) | (byte(4) << 3) | (byte(5) >> 5);
    // A zero length would loop forever.
    if (length == 0) break;
    at += length;
  }
  // A last frame that claims more bytes than there are would otherwise give an offset past the
  // end.
  return std::min(at, adts.size());
}

std::shared_ptr<const MediaPool> mediaPool(double chunkSeconds, int poolSize) {
  // Checked before the cache is touched, so a bad size leaves no entry behind.
  if (poolSize < 1) throw std::invalid_argument("fake service: chunkPool must be at least 1");
  static std::mutex mutex;
  static std::map<std::pair<double, int>, std::shared_ptr<const MediaPool>> cache;
  std::lock_guard lock(mutex);
  auto& entry = cache[{chunkSeconds, poolSize}];
  if (!entry) entry = std::make_shared<const MediaPool>(generate(chunkSeconds, poolSize));
  return entry;
}

}  // namespace fake
