// How a Windows program is found from its name: the PATH list, the PATHEXT extensions, and the
// rule that keeps a program in the working directory from standing in for the one PATH leads
// to. Plain text work over seams for the file system, so that it is tested everywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform::windows {

// The items of a PATH-style list: separated by ";", double quotes group and are dropped.
std::vector<std::wstring> splitList(std::wstring_view list);

// The extensions of a PATHEXT value in lower case (items that start with "."), or .com .exe
// .bat .cmd when it names none or is unset.
std::vector<std::wstring> executableExtensions(const std::optional<std::wstring>& pathext);

// The text from the last dot of the file name, lower-cased; empty when there is none.
std::wstring extensionOf(std::wstring_view path);

// "C:\..." or "\\host\...".
bool isAbsolute(std::wstring_view path);

struct ExecutableSearch {
  std::wstring path;                     // the PATH value
  std::vector<std::wstring> extensions;  // from executableExtensions()
  // False when NoDefaultCurrentDirectoryInExePath is set.
  bool searchWorkingDirectory = true;
  std::function<bool(const std::wstring& path)> isFile;
  std::function<bool(const std::wstring& a, const std::wstring& b)> sameFile;
};

// The file that runs for `name`. A name with a drive or separator is tried as it is, with the
// extensions. Otherwise PATH is searched; Windows would try the working directory first, so a
// program found there is accepted only when it is the very file PATH leads to, and a relative
// PATH entry (the working directory in disguise) is refused.
std::optional<std::wstring> lookPath(const std::wstring& name, const ExecutableSearch& search);

}  // namespace tarnwick::platform::windows
