#include "record/transport_stream.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>

#include "base/file_path.h"

namespace tarnwick {
namespace {

constexpr std::size_t kPacketBytes = 188;
constexpr unsigned char kSyncByte = 0x47;
constexpr int kPatPid = 0;
constexpr unsigned char kPatTable = 0x00;
constexpr unsigned char kPmtTable = 0x02;
constexpr std::array<unsigned char, 6> kVideoStreamTypes = {0x01, 0x02, 0x10, 0x1B, 0x20, 0x24};

unsigned byteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

// The section that starts in a packet's payload (the payload unit start set), or nothing.
std::optional<std::string_view> sectionIn(std::string_view packet) {
  if ((byteAt(packet, 1) & 0x40) == 0) return std::nullopt;
  const unsigned control = (byteAt(packet, 3) >> 4) & 0x3;
  std::size_t payload = 4;
  if (control == 2 || control == 0) return std::nullopt;  // no payload
  if (control == 3) payload += 1 + byteAt(packet, 4);
  if (payload >= kPacketBytes) return std::nullopt;
  const std::size_t start = payload + 1 + byteAt(packet, payload);  // after the pointer field
  if (start + 3 > kPacketBytes) return std::nullopt;
  const std::size_t length = ((byteAt(packet, start + 1) & 0x0F) << 8) | byteAt(packet, start + 2);
  // Sections spread over several packets are not read: the tables of a chunk fit in one.
  if (start + 3 + length > kPacketBytes || length < 9) return std::nullopt;
  return packet.substr(start, 3 + length - 4);  // without the CRC
}

// The program map's PID from a program association section, or nothing.
std::optional<int> programMapPid(std::string_view pat) {
  if (byteAt(pat, 0) != kPatTable) return std::nullopt;
  for (std::size_t at = 8; at + 4 <= pat.size(); at += 4) {
    const unsigned program = (byteAt(pat, at) << 8) | byteAt(pat, at + 1);
    if (program == 0) continue;  // the network PID
    return static_cast<int>(((byteAt(pat, at + 2) & 0x1F) << 8) | byteAt(pat, at + 3));
  }
  return std::nullopt;
}

bool mapsVideo(std::string_view pmt) {
  if (byteAt(pmt, 0) != kPmtTable || pmt.size() < 12) return false;
  const std::size_t infoLength = ((byteAt(pmt, 10) & 0x0F) << 8) | byteAt(pmt, 11);
  for (std::size_t at = 12 + infoLength; at + 5 <= pmt.size();) {
    for (unsigned char type : kVideoStreamTypes) {
      if (byteAt(pmt, at) == type) return true;
    }
    at += 5 + (((byteAt(pmt, at + 3) & 0x0F) << 8) | byteAt(pmt, at + 4));
  }
  return false;
}

}  // namespace

CapturedMedia capturedMediaOf(std::string_view bytes) {
  std::optional<int> pmtPid;
  for (std::size_t at = 0; at + kPacketBytes <= bytes.size();) {
    // Packets are found by their sync byte, a packet's length apart.
    if (byteAt(bytes, at) != kSyncByte ||
        (at + 2 * kPacketBytes <= bytes.size() && byteAt(bytes, at + kPacketBytes) != kSyncByte)) {
      ++at;
      continue;
    }
    const std::string_view packet = bytes.substr(at, kPacketBytes);
    at += kPacketBytes;
    const int pid = static_cast<int>(((byteAt(packet, 1) & 0x1F) << 8) | byteAt(packet, 2));
    const std::optional<std::string_view> section = sectionIn(packet);
    if (!section) continue;
    if (pid == kPatPid && !pmtPid) {
      pmtPid = programMapPid(*section);
    } else if (pmtPid && pid == *pmtPid && byteAt(*section, 0) == kPmtTable) {
      return mapsVideo(*section) ? CapturedMedia::kVideo : CapturedMedia::kAudio;
    }
  }
  return CapturedMedia::kAudio;
}

CapturedMedia capturedMediaOfFile(const std::string& path) {
  std::ifstream file(filePath(path), std::ios::binary);
  std::string bytes(kMediaProbeBytes, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return capturedMediaOf(bytes);
}

}  // namespace tarnwick
