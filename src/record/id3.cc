/*
 * Reads the ten-byte ID3v2 header at a given offset and reports where its tag ends and whether the
 * data reaches that far.
 */
#include "record/id3.h"

namespace tarnwick {
namespace {

constexpr std::uint64_t kHeaderLength = 10;

}  // namespace

std::optional<Id3Tag> id3TagAt(std::string_view data, std::uint64_t at) {
  // Compared with the size first, because the unsigned subtraction would wrap for an offset past
  // the end.
  if (at > data.size() || data.size() - at < kHeaderLength) return std::nullopt;
  const std::string_view header = data.substr(at, kHeaderLength);
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(header[i]));
  };
  if (!header.starts_with("ID3") || byte(3) < 2 || byte(3) > 4 || byte(4) == 0xFF) {
    return std::nullopt;
  }
  // Each byte weighs 128 times the next: 0, 0, 2, 1 gives 2 * 128 + 1 = 257.
  const std::uint64_t size = (byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9);
  const std::uint64_t end = at + kHeaderLength + size;
  return Id3Tag{.end = end, .complete = end <= data.size()};
}

}  // namespace tarnwick
