#include "record/audio_frames.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "record/id3.h"

namespace tarnwick {
namespace {

constexpr std::size_t kAdtsHeaderLength = 7;
constexpr std::size_t kAdtsHeaderWithCrcLength = 9;
constexpr double kSamplesPerAacBlock = 1024;
constexpr std::array<double, 13> kAdtsSampleRates = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
constexpr std::size_t kTsPacketLength = 188;
constexpr unsigned kTsSyncByte = 0x47;

unsigned byteAt(std::string_view data, std::size_t at) {
  return static_cast<unsigned char>(data[at]);
}

bool fits(std::string_view data, std::size_t at, std::size_t length) {
  return at <= data.size() && data.size() - at >= length;
}

struct AdtsFrame {
  std::size_t length = 0;         // header included
  std::uint32_t fixedHeader = 0;  // the header's fields that stay the same throughout a stream
  AudioSeconds duration{0};
};

std::optional<AdtsFrame> adtsFrameAt(std::string_view data, std::size_t at) {
  if (!fits(data, at, kAdtsHeaderLength)) return std::nullopt;
  const auto byte = [&](std::size_t i) { return byteAt(data, at + i); };
  // The 12-bit sync word, then layer 0.
  if (byte(0) != 0xFF || (byte(1) & 0xF6) != 0xF0) return std::nullopt;
  const unsigned rateIndex = (byte(2) >> 2) & 0x0F;
  if (rateIndex >= kAdtsSampleRates.size()) return std::nullopt;
  const bool crc = (byte(1) & 0x01) == 0;
  const std::size_t length = ((byte(3) & 0x03u) << 11) | (byte(4) << 3) | (byte(5) >> 5);
  if (length < (crc ? kAdtsHeaderWithCrcLength : kAdtsHeaderLength) || !fits(data, at, length)) {
    return std::nullopt;
  }
  const unsigned blocks = (byte(6) & 0x03) + 1;
  return AdtsFrame{
      .length = length,
      // Version, layer and CRC; profile, sample rate and channels.
      .fixedHeader = ((byte(1) & 0x0Fu) << 16) | ((byte(2) & 0xFDu) << 8) | (byte(3) & 0xC0u),
      .duration = AudioSeconds(blocks * kSamplesPerAacBlock / kAdtsSampleRates[rateIndex]),
  };
}

// How a chain of frames that may start at some offset turned out.
struct Chain {
  enum class End {
    kNotAStart,  // no frame there, or one that leads nowhere: bytes before the audio
    kWhole,      // frames from there to the end
    kBroken,     // frames that lead to each other, then something else
  };
  End end = End::kNotAStart;
  std::size_t brokenAt = 0;            // kBroken
  std::optional<AudioSeconds> length;  // kWhole, when the frames tell
};

Chain notAStart() { return {}; }

// Follows `walked` elements, then the one at `at` that is neither frame nor allowed between them.
Chain brokenAfter(std::size_t walked, std::size_t at) {
  return walked <= 1 ? notAStart() : Chain{.end = Chain::End::kBroken, .brokenAt = at};
}

// ADTS frames of one stream from `start` to the end, with ID3 tags allowed between them.
Chain adtsChainAt(std::string_view data, std::size_t start) {
  const std::optional<AdtsFrame> first = adtsFrameAt(data, start);
  if (!first) return notAStart();
  AudioSeconds length{0};
  std::size_t at = start;
  std::size_t walked = 0;
  while (at < data.size()) {
    if (auto frame = adtsFrameAt(data, at); frame && frame->fixedHeader == first->fixedHeader) {
      length += frame->duration;
      at += frame->length;
    } else if (auto tag = id3TagAt(data, at); tag && tag->complete) {
      at = static_cast<std::size_t>(tag->end);
    } else {
      return brokenAfter(walked, at);
    }
    ++walked;
  }
  return {.end = Chain::End::kWhole, .length = length};
}

// A packet that can be MPEG-TS: its sync byte, no transport error, not scrambled (HLS encrypts
// whole segments instead), and an adaptation field or a payload. Text never has the scrambling
// bits clear where a letter stands.
bool tsPacketAt(std::string_view data, std::size_t at) {
  if (!fits(data, at, kTsPacketLength) || byteAt(data, at) != kTsSyncByte) return false;
  return (byteAt(data, at + 1) & 0x80) == 0 && (byteAt(data, at + 3) & 0xC0) == 0 &&
         (byteAt(data, at + 3) & 0x30) != 0;
}

bool audioPesStart(std::string_view payload) {
  return payload.size() >= 9 && payload.starts_with(std::string_view("\0\0\1", 3)) &&
         (byteAt(payload, 3) & 0xE0) == 0xC0;
}

// The length of the first audio stream of whole MPEG-TS packets, read from the ADTS frames its
// PES packets carry; nothing when they carry something else or do not run without a break.
std::optional<AudioSeconds> tsAudioLength(std::string_view packets) {
  std::optional<unsigned> audioPid;
  std::string stream;
  for (std::size_t at = 0; at + kTsPacketLength <= packets.size(); at += kTsPacketLength) {
    const std::string_view packet = packets.substr(at, kTsPacketLength);
    const bool unitStart = (byteAt(packet, 1) & 0x40) != 0;
    const unsigned pid = ((byteAt(packet, 1) & 0x1Fu) << 8) | byteAt(packet, 2);
    const unsigned fieldControl = (byteAt(packet, 3) >> 4) & 0x03;
    if ((fieldControl & 0x01) == 0) continue;  // no payload
    const std::size_t payloadAt = (fieldControl & 0x02) != 0 ? 5 + byteAt(packet, 4) : 4;
    if (payloadAt >= kTsPacketLength) continue;
    std::string_view payload = packet.substr(payloadAt);
    if (!audioPid && unitStart && audioPesStart(payload)) audioPid = pid;
    if (pid != audioPid) continue;
    if (unitStart) {
      if (!audioPesStart(payload)) return std::nullopt;
      const std::size_t headerLength = 9 + byteAt(payload, 8);
      if (headerLength > payload.size()) return std::nullopt;
      payload.remove_prefix(headerLength);
    }
    stream += payload;
  }
  if (stream.empty()) return std::nullopt;
  const Chain frames = adtsChainAt(stream, 0);
  if (frames.end != Chain::End::kWhole) return std::nullopt;
  return frames.length;
}

// Whole MPEG-TS packets from `start` to the end. One packet alone is no start: error texts that
// begin with "G" must not pass for audio.
Chain tsChainAt(std::string_view data, std::size_t start) {
  std::size_t walked = 0;
  std::size_t at = start;
  for (; at < data.size(); at += kTsPacketLength, ++walked) {
    if (!tsPacketAt(data, at)) return brokenAfter(walked, at);
  }
  if (walked < 2) return notAStart();
  return {.end = Chain::End::kWhole, .length = tsAudioLength(data.substr(start))};
}

std::string firstBytes(std::string_view data) {
  std::string text;
  for (std::size_t i = 0; i < std::min<std::size_t>(data.size(), 8); ++i) {
    text += fmt::format("{}{:02X}", i == 0 ? "" : " ", byteAt(data, i));
  }
  return text;
}

}  // namespace

Result<SegmentAudio> readSegmentAudio(std::string_view data) {
  std::size_t at = 0;
  std::size_t afterTags = 0;  // where the bytes after the last leading tag begin
  while (at < data.size() && at - afterTags <= kMaxBytesBeforeAudio) {
    if (auto tag = id3TagAt(data, at)) {
      if (!tag->complete) {
        return fail(fmt::format("the segment's ID3 tag claims {} bytes, but the segment has {}",
                                tag->end, data.size()));
      }
      at = afterTags = static_cast<std::size_t>(tag->end);
      continue;
    }
    for (const auto chainAt : {adtsChainAt, tsChainAt}) {
      const Chain chain = chainAt(data, at);
      if (chain.end == Chain::End::kWhole) return SegmentAudio{.start = at, .length = chain.length};
      if (chain.end == Chain::End::kBroken) {
        return fail(fmt::format("the segment's audio breaks off at byte {} of {}", chain.brokenAt,
                                data.size()));
      }
    }
    ++at;
  }
  if (afterTags >= data.size()) return fail("the segment holds no audio");
  return fail("the segment is not audio: it begins with " + firstBytes(data.substr(afterTags)));
}

}  // namespace tarnwick
