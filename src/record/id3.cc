#include "record/id3.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tarnwick {
namespace {

constexpr std::size_t kHeaderLength = 10;
// How many stray bytes may come before a tag; the service's chunks show one or two.
constexpr std::size_t kMaxStrayBytes = 8;

// Where a leading tag starts: 0 for "ID3" at the start (any version); a few bytes in only for
// "ID3" followed by version 4, so that audio bytes that merely spell "ID3" are not taken for one.
std::optional<std::size_t> tagStart(std::string_view data) {
  if (data.starts_with("ID3")) return 0;
  const std::size_t end = std::min(data.size(), kMaxStrayBytes + 4);
  const std::size_t at = data.substr(0, end).find(std::string_view("ID3\x04", 4));
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

struct LeadingTag {
  std::uint64_t end;  // offset of the first byte after the tag
  bool overruns;      // the tag claims more bytes than the data holds
};

std::optional<LeadingTag> leadingTag(std::string_view data) {
  const std::optional<std::size_t> start = tagStart(data);
  if (!start || data.size() - *start < kHeaderLength) return std::nullopt;
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(data[*start + i]));
  };
  // The size is syncsafe (7 bits per byte); the bytes are taken whole, as the service's
  // tags never set the high bits and a stray one must not shrink the tag.
  const std::uint64_t size = (byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9);
  const std::uint64_t end = *start + kHeaderLength + size;
  return LeadingTag{end, end > data.size()};
}

}  // namespace

std::string_view stripID3Tags(std::string_view data) {
  const std::optional<LeadingTag> tag = leadingTag(data);
  if (!tag || tag->overruns) return data;
  return data.substr(tag->end);
}

Status checkSegmentAudio(std::string_view data) {
  const std::optional<LeadingTag> tag = leadingTag(data);
  if (tag && tag->overruns) {
    return fail(fmt::format("the segment's ID3 tag claims {} bytes, but the segment has {}",
                            tag->end, data.size()));
  }
  const std::string_view audio = tag ? data.substr(tag->end) : data;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(audio[i]); };
  if (audio.empty()) return fail("the segment holds no audio");
  const bool mpegTs = byte(0) == 0x47;
  const bool adts = audio.size() >= 2 && byte(0) == 0xFF && (byte(1) & 0xF0) == 0xF0;
  if (mpegTs || adts || audio.starts_with("ID3")) return {};
  std::string start;
  for (std::size_t i = 0; i < std::min<std::size_t>(audio.size(), 8); ++i) {
    start += fmt::format("{}{:02X}", i == 0 ? "" : " ", byte(i));
  }
  return fail(fmt::format("the segment is not audio: it begins with {}", start));
}

}  // namespace tarnwick
