/*
 * Matches a mistyped word against a command's visible subcommands and formats the near ones as a
 * hint. suggestionText gets the names from suggestSubcommands, which keeps a name when
 * editDistance is small or the typed word begins it. The order is the one visibleSubcommands()
 * gives, as nothing is sorted here.
 */
#include "cli/suggestions.h"

#include <algorithm>
#include <numeric>

#include "base/text.h"

namespace tarnwick::cli {
namespace {

constexpr std::size_t kMaximumDistance = 2;

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::string left = asciiLowerCase(a);
  const std::string right = asciiLowerCase(b);
  // Two rows of the Levenshtein table are enough: previous[j] is the cost of turning the first i -
  // 1 letters of left into the first j of right. It starts as 0, 1, 2, ... because an empty left
  // needs j insertions.
  std::vector<std::size_t> previous(right.size() + 1);
  std::iota(previous.begin(), previous.end(), 0);
  std::vector<std::size_t> current(right.size() + 1);
  for (std::size_t i = 1; i <= left.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= right.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    // The finished row moves to previous, which is why the result is read from there, also when
    // left is empty and the loop never runs.
    std::swap(previous, current);
  }
  return previous[right.size()];
}

std::vector<std::string> suggestSubcommands(const Command& command, std::string_view typed) {
  const std::string lowerTyped = asciiLowerCase(typed);
  std::vector<std::string> suggestions;
  for (const Command* child : command.visibleSubcommands()) {
    const std::string name = child->name();
    // Swapped letters cost two substitutions, so "lsit" still finds "list". An empty typed word
    // begins every name and so suggests them all.
    if (editDistance(typed, name) <= kMaximumDistance ||
        asciiLowerCase(name).starts_with(lowerTyped)) {
      suggestions.push_back(name);
    }
  }
  return suggestions;
}

std::string suggestionText(const Command& command, std::string_view typed) {
  const std::vector<std::string> suggestions = suggestSubcommands(command, typed);
  if (suggestions.empty()) return "";
  std::string text = "\n\nDid you mean this?\n";
  for (const std::string& name : suggestions) text += "\t" + name + "\n";
  return text;
}

}  // namespace tarnwick::cli
