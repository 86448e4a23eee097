#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::platform::windows {
namespace {

// The C runtime's reading of a command line (CommandLineToArgvW rules, arguments after the
// program name): 2n backslashes before a quote give n and toggle quoting, 2n+1 give n and a
// literal quote, other backslashes are literal, "" inside quotes is a literal quote.
std::vector<std::wstring> splitLikeTheRuntime(const std::wstring& line) {
  std::vector<std::wstring> words;
  std::size_t i = 0;
  const auto blank = [&](std::size_t at) { return line[at] == L' ' || line[at] == L'\t'; };
  // The program path comes first, in quotes, read up to the closing quote.
  if (!line.empty() && line[0] == L'"') i = line.find(L'"', 1) + 1;
  while (true) {
    while (i < line.size() && blank(i)) ++i;
    if (i == line.size()) return words;
    std::wstring word;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(i))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        word.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          word.push_back(L'"');
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          word.push_back(L'"');
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(backslashes, L'\\');
        if (i < line.size() && (quoted || !blank(i))) word.push_back(line[i++]);
      }
    }
    words.push_back(word);
  }
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::wstring argument;
    std::wstring expected;
  } cases[] = {
      {L"plain", L"plain"},
      {L"C:\\dir\\file.m4a", L"C:\\dir\\file.m4a"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"ends in \\", L"\"ends in \\\\\""},
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteArgument(c.argument), c.expected);
}

TEST(WindowsCommandLine, RuntimeReadsEveryArgumentBackUnchanged) {
  const std::vector<std::wstring> args = {
      L"-i",
      L"",
      L"a b",
      L"tab\there",
      L"new\nline",
      L"\"",
      L"\\",
      L"\\\\",
      L"dir\\",
      L"dir with space\\",
      L"\\\"",
      L"a\\\"b c",
      L"x\"\"y",
      L"url.dll,FileProtocolHandler",
      L"https://x.com/i/spaces/1?a=b&c=d",
      L"%PATH%",
      L"^&|<>",
  };
  const std::wstring line = commandLine(L"C:\\Program Files\\ffmpeg\\ffmpeg.exe", args);
  EXPECT_EQ(splitLikeTheRuntime(line), args);
}

}  // namespace
}  // namespace tarnwick::platform::windows
