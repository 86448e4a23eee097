#include "record/transport_stream.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace tarnwick {
namespace {

// A transport-stream packet of `pid` whose payload starts a section of `section` bytes.
std::string packet(int pid, std::initializer_list<unsigned char> section) {
  std::string bytes = {'\x47', static_cast<char>(0x40 | (pid >> 8)), static_cast<char>(pid & 0xFF),
                       '\x10', '\x00'};  // payload only; the pointer field
  for (unsigned char byte : section) bytes += static_cast<char>(byte);
  bytes.resize(188, '\xFF');
  return bytes;
}

// A program association naming the program map at PID 0x1000, and that map with one elementary
// stream of each type given.
std::string tables(std::initializer_list<unsigned char> streamTypes) {
  const std::string pat = packet(
      0, {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 0, 0, 0, 0});
  std::string pmtBody = {'\x02', '\xB0', '\x00', '\x00', '\x01', '\xC1',
                         '\x00', '\x00', '\xE1', '\x00', '\xF0', '\x00'};
  int pid = 0x100;
  for (unsigned char type : streamTypes) {
    pmtBody += {static_cast<char>(type), static_cast<char>(0xE0 | (pid >> 8)),
                static_cast<char>(pid & 0xFF), '\xF0', '\x00'};
    ++pid;
  }
  pmtBody += std::string(4, '\0');                     // the CRC, not checked
  pmtBody[2] = static_cast<char>(pmtBody.size() - 3);  // the section length
  std::string pmt = {'\x47', '\x50', '\x00', '\x10', '\x00'};
  pmt += pmtBody;
  pmt.resize(188, '\xFF');
  return pat + pmt;
}

TEST(CapturedMedia, VideoWhenTheProgramMapNamesAVideoStream) {
  struct Case {
    const char* name;
    std::string bytes;
    CapturedMedia media;
  } cases[] = {
      {"H.264 and AAC", tables({0x1B, 0x0F}), CapturedMedia::kVideo},
      {"HEVC", tables({0x0F, 0x24}), CapturedMedia::kVideo},
      {"AAC alone", tables({0x0F}), CapturedMedia::kAudio},
      {"after a few stray bytes", "ID3" + tables({0x1B, 0x0F}), CapturedMedia::kVideo},
      {"ADTS audio", std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(600, '\0'),
       CapturedMedia::kAudio},
      {"nothing", "", CapturedMedia::kAudio},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capturedMediaOf(c.bytes), c.media) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
