/*
 * Joins a program path and its arguments into one line, quoting and escaping each argument by
 * itself.
 */
#include "platform/windows_command_line.h"

namespace tarnwick::platform::windows {

std::wstring quoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      // The closing quote comes next: one trailing backslash becomes two, or it would escape that
      // quote.
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Doubled, plus one for the quote itself: one backslash before a quote becomes three.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(*it);
  }
  quoted.push_back(L'"');
  return quoted;
}

std::wstring commandLine(const std::wstring& programPath, const std::vector<std::wstring>& args) {
  std::wstring line = L"\"" + programPath + L"\"";
  for (const std::wstring& arg : args) line += L" " + quoteArgument(arg);
  return line;
}

}  // namespace tarnwick::platform::windows
