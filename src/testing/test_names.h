// Readable, stable names for parameterised tests whose cases are command-line words, so that
// `ctest -R` can pick one case by name.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::test_names {

// One word as a name piece: "--help" gives "long_help", "-h" "short_h", "--" "dashdash", "-"
// "dash", "" "empty"; any other character that is not a letter or digit becomes "_".
inline std::string wordName(std::string_view word) {
  if (word.empty()) return "empty";
  if (word == "--") return "dashdash";
  if (word == "-") return "dash";
  std::string name;
  if (word.starts_with("--")) {
    name = "long_";
    word.remove_prefix(2);
  } else if (word.starts_with("-")) {
    name = "short_";
    word.remove_prefix(1);
  }
  for (char c : word) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0;
    if (plain) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (name.ends_with('_')) name.pop_back();
  return name;
}

// The words joined by "_"; "none" for no words at all.
inline std::string wordsName(const std::vector<std::string>& words) {
  if (words.empty()) return "none";
  std::string name;
  for (const std::string& word : words) {
    if (!name.empty()) name += '_';
    name += wordName(word);
  }
  return name;
}

}  // namespace tarnwick::test_names
