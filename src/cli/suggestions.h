// "Did you mean this?" for a word that names no subcommand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_tree.h"

namespace tarnwick::cli {

// Edit distance between two words, ignoring ASCII letter case.
std::size_t editDistance(std::string_view a, std::string_view b);

// Visible subcommands of `command` within an edit distance of 2 of `typed`, or whose name
// begins with it (ignoring letter case), sorted by name.
std::vector<std::string> suggestSubcommands(const Command& command, std::string_view typed);

// "\n\nDid you mean this?\n\t<name>\n..." for those suggestions, or empty.
std::string suggestionText(const Command& command, std::string_view typed);

}  // namespace tarnwick::cli
