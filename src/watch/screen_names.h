// The hosts to watch, as the user names them: on the command line and in a users file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick::watch {

// A users file larger than this is refused: a thousand names fit in a few kilobytes.
inline constexpr std::size_t kUsersFileMaxBytes = 1024 * 1024;

// `name` without blanks around it and a leading "@" when it is a screen name the service can have
// (1 to 15 letters, digits or "_"); else an error naming it.
Result<std::string> screenName(std::string_view name);

// Every name of a users file's text: one per line, blank lines and lines starting with "#" left
// out, blanks around a name ignored. Fails on the first line that holds no screen name. Text in
// UTF-8 (a byte order mark skipped) or in UTF-16 with its byte order mark, as Windows editors
// and PowerShell write it.
Result<std::vector<std::string>> screenNamesOfFile(std::string_view text);

// `names` checked, each kept once (screen names compare case-blind, the first spelling stays).
Result<std::vector<std::string>> distinctScreenNames(const std::vector<std::string>& names);

}  // namespace tarnwick::watch
