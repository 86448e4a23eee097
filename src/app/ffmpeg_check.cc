/*
 * Looks for ffmpeg and, when it is not found, asks in Russian whether to open its download page.
 * The typed line is decoded into code points, trimmed, lower-cased and encoded again, then
 * compared with the three accepted words; a match calls the address opener, and anything else
 * prints that ffmpeg must be installed. The check reports failure after the dialogue whatever the
 * answer was, since opening a page installs nothing.
 */
#include "app/ffmpeg_check.h"

#include <istream>
#include <ostream>
#include <vector>

#include "app/program_info.h"
#include "base/utf8.h"
#include "platform/process.h"

namespace tarnwick {
namespace {

bool isEven(char32_t c) { return c % 2 == 0; }

// Unicode simple lower-case mapping for the scripts a user is likely to answer in.
char32_t toLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // Must precede the pair rule below, which would turn the even U+0130 into U+0131, the dotless i.
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return isEven(c) ? c + 1 : c;
  // Past U+0138, a small letter without a capital, the parity flips and the capitals are odd:
  // U+0139 becomes U+013A, while above U+0100 becomes U+0101.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return isEven(c) ? c : c + 1;
  // Greek
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 32;
  // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
    return isEven(c) ? c + 1 : c;
  }
  if (c == 0x4C0) return 0x4CF;
  // U+04C0 has its small letter at the far end of this block, which shifts the pairs to odd
  // capitals: U+04C1 becomes U+04C2.
  if (c >= 0x4C1 && c <= 0x4CE) return isEven(c) ? c : c + 1;
  // Armenian
  if (c >= 0x531 && c <= 0x556) return c + 48;
  // Latin Extended Additional
  if (c == 0x1E9E) return 0xDF;
  if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) {
    return isEven(c) ? c + 1 : c;
  }
  // Full-width Latin
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

bool isWhiteSpace(char32_t c) {
  return (c >= '\t' && c <= '\r') || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isYes(const std::string& answer) {
  return answer == "y" || answer == "yes" || answer == "\xD0\xB4\xD0\xB0";  // "да"
}

}  // namespace

std::string normalizeAnswer(const std::string& text) {
  std::vector<char32_t> characters;
  // utf8::next moves `pos` on, so the loop has no step of its own.
  for (std::size_t pos = 0; pos < text.size();) characters.push_back(utf8::next(text, pos));
  std::size_t begin = 0;
  std::size_t end = characters.size();
  while (begin < end && isWhiteSpace(characters[begin])) ++begin;
  while (end > begin && isWhiteSpace(characters[end - 1])) --end;
  std::string result;
  for (std::size_t i = begin; i < end; ++i) utf8::append(result, toLower(characters[i]));
  return result;
}

void offerFFmpegDownload(std::istream& in, std::ostream& out, const OpenAddress& openAddress) {
  out << "[-] ffmpeg не найден в системе\n";
  out << "Хотите загрузить ffmpeg? (y/n): " << std::flush;
  std::string line;
  std::getline(in, line);  // on end of input or failure: what was read so far
  // An empty line, as on end of input, matches no accepted word and counts as a refusal.
  if (isYes(normalizeAnswer(line))) {
    out << "[*] Открываю сайт загрузки ffmpeg...\n" << std::flush;
    openAddress(kFFmpegDownloadPage);
  } else {
    out << "Необходимо установить ffmpeg\n";
  }
  out << std::flush;
}

bool checkFFmpeg(std::istream& in, std::ostream& out, const OpenAddress& openAddress) {
  if (platform::findExecutable("ffmpeg")) return true;
  offerFFmpegDownload(in, out, openAddress);
  return false;
}

}  // namespace tarnwick
