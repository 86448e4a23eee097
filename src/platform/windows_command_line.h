// Windows passes a program one command-line string, which the C runtime splits back into
// arguments (the CommandLineToArgvW rules). Building that string is plain text work, kept free
// of Windows headers so that it is tested everywhere.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::platform::windows {

// `argument` written so that the C runtime's parser reads it back unchanged: quoted when empty
// or when it holds blanks or quotes; backslashes doubled only where a quote follows them.
std::wstring quoteArgument(const std::wstring& argument);

// The whole command line: the program's path in quotes (a Windows file name cannot hold one),
// then each argument quoted, separated by blanks.
std::wstring commandLine(const std::wstring& programPath, const std::vector<std::wstring>& args);

}  // namespace tarnwick::platform::windows
