#include "watch/screen_names.h"

#include <algorithm>
#include <set>

#include "base/outside_text.h"
#include "base/text.h"

namespace tarnwick::watch {
namespace {

constexpr std::size_t kScreenNameMaxLength = 15;

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Result<std::string> screenName(std::string_view name) {
  std::string_view bare = name.starts_with('@') ? name.substr(1) : name;
  if (bare.empty() || bare.size() > kScreenNameMaxLength ||
      !std::ranges::all_of(bare, isNameCharacter)) {
    return fail("not a screen name: \"" + escapeControlCharacters(name) + "\"");
  }
  return std::string(bare);
}

Result<std::vector<std::string>> screenNamesOfFile(std::string_view text) {
  std::vector<std::string> names;
  int number = 0;
  while (!text.empty()) {
    const std::string_view line = trim(takeLine(text));
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    auto name = screenName(line);
    if (!name) return fail(Error::wrap("line " + std::to_string(number) + ": ", name.error()));
    names.push_back(std::move(*name));
  }
  return names;
}

Result<std::vector<std::string>> distinctScreenNames(const std::vector<std::string>& names) {
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  for (const std::string& given : names) {
    auto name = screenName(given);
    if (!name) return fail(name.error());
    if (seen.insert(asciiLowerCase(*name)).second) distinct.push_back(std::move(*name));
  }
  return distinct;
}

}  // namespace tarnwick::watch
