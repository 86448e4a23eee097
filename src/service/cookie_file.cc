#include "service/cookie_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "base/file_path.h"
#include "base/utf8.h"

namespace tarnwick {
namespace {

constexpr std::size_t kMaxLineBytes = 65535;
// Far more than any browser export holds; past it the file is not a cookie file.
constexpr std::size_t kMaxFileBytes = 10 * 1024 * 1024;
// Browsers write HttpOnly cookies as "#HttpOnly_<domain>..."; they are cookies, not comments.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

bool isSpace(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  // Leading: decode forwards.
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!isSpace(utf8::next(s, next))) break;
    start = next;
  }
  s.remove_prefix(start);
  // Trailing: find the start of the last character by stepping over continuation bytes.
  while (!s.empty()) {
    std::size_t last = s.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80 &&
           s.size() - last < 4) {
      --last;
    }
    std::size_t pos = last;
    const char32_t c = utf8::next(s, pos);
    if (pos != s.size() || !isSpace(c)) break;
    s.remove_suffix(s.size() - last);
  }
  return s;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// A control character in a cookie would end or split the header it is sent in.
bool hasControlCharacter(std::string_view line) {
  return std::ranges::any_of(line, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

// What a cookie file holds, and how many of its lines had to be dropped.
struct CookieFileContent {
  CookieTable cookies;
  std::size_t unusableLines = 0;  // control characters, or text that is not UTF-8
};

void readCookieLine(std::string_view line, CookieFileContent& content) {
  line = trimSpace(line);
  if (hasControlCharacter(line) || !utf8::valid(line)) {
    ++content.unusableLines;
    return;
  }
  CookieTable& table = content.cookies;
  if (line.starts_with(kHttpOnlyPrefix)) {
    line.remove_prefix(kHttpOnlyPrefix.size());
  } else if (line.empty() || line.front() == '#') {
    return;
  }
  if (line.find('\t') != std::string_view::npos) {
    const auto fields = split(line, '\t');
    if (fields.size() >= 7) table[std::string(fields[5])] = std::string(fields[6]);
    return;
  }
  for (std::string_view piece : split(line, ';')) {
    piece = trimSpace(piece);
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    table[std::string(trimSpace(piece.substr(0, equals)))] =
        std::string(trimSpace(piece.substr(equals + 1)));
  }
}

// Reads the file line by line without ever holding more than one capped line, so that a
// device or a huge file ends with an error instead of filling memory.
class CappedLineReader {
 public:
  CappedLineReader(std::istream& in, const std::string& fileName) : in_(in), fileName_(fileName) {}

  // The next line without its line feed; nullopt at the end of the file.
  Result<std::optional<std::string>> next() {
    std::string line;
    for (int c = in_.get(); c != std::char_traits<char>::eof(); c = in_.get()) {
      if (++fileBytes_ > kMaxFileBytes) {
        return fail(
            fmt::format("{}: larger than {} bytes, not a cookie file", fileName_, kMaxFileBytes));
      }
      if (c == '\0') return fail(fileName_ + ": binary data, not a cookie file");
      if (c == '\n') {
        ++lineNumber_;
        return std::optional(std::move(line));
      }
      if (line.size() == kMaxLineBytes) {
        return fail(fmt::format("{}: line {} is longer than {} bytes", fileName_, lineNumber_ + 1,
                                kMaxLineBytes));
      }
      line += static_cast<char>(c);
    }
    if (line.empty()) return std::optional<std::string>();
    ++lineNumber_;
    return std::optional(std::move(line));
  }

 private:
  std::istream& in_;
  const std::string& fileName_;
  std::size_t fileBytes_ = 0;
  int lineNumber_ = 0;
};

Result<CookieFileContent> readContent(std::istream& in, const std::string& fileName) {
  CookieFileContent content;
  CappedLineReader reader(in, fileName);
  while (true) {
    auto line = reader.next();
    if (!line) return std::unexpected(line.error());
    if (!*line) break;
    readCookieLine(**line, content);
  }
  if (in.bad()) return fail("read " + fileName + ": " + std::strerror(errno));
  return content;
}

Result<CookieFileContent> readFileContent(const std::string& cookieFile) {
  std::ifstream file(filePath(cookieFile), std::ios::binary);
  if (!file) return fail("open " + cookieFile + ": " + std::strerror(errno));
  return readContent(file, cookieFile);
}

}  // namespace

Result<CookieTable> readNetscapeCookies(std::istream& in, const std::string& fileName) {
  auto content = readContent(in, fileName);
  if (!content) return std::unexpected(content.error());
  return std::move(content->cookies);
}

Result<CookieTable> parseNetscapeCookies(const std::string& cookieFile) {
  auto content = readFileContent(cookieFile);
  if (!content) return std::unexpected(content.error());
  return std::move(content->cookies);
}

Result<CookieTable> loadCookieFile(const std::string& cookieFile, Console& console) {
  auto content = readFileContent(cookieFile);
  if (!content) return std::unexpected(content.error());
  console.printf("[*] Loaded {} cookies\n", content->cookies.size());
  // Without a word, a user whose sign-in cookie was dropped would go on as a guest unawares.
  if (content->unusableLines > 0) {
    console.printf(
        "[!] Skipped {} cookie line{} holding control characters or text that is not "
        "UTF-8\n",
        content->unusableLines, content->unusableLines == 1 ? "" : "s");
  }
  return std::move(content->cookies);
}

}  // namespace tarnwick
