// The texts a command shows about itself: help, usage, version, and the flag table.
#pragma once

#include <string>
#include <vector>

#include "cli/command_tree.h"

namespace tarnwick::cli {

// The long description (else the short one) without trailing white space, a blank line, and
// the usage text.
std::string helpText(const Command& command);

// Usage lines, available commands, flags, inherited ("Global") flags and the closing hint,
// each block after a blank line; ends with a line break.
std::string usageText(const Command& command);

// The command's --version text.
std::string versionText(const Command& command);

// One line per visible flag, sorted by long name, help texts aligned in one column.
std::string flagTable(std::vector<const Flag*> flags);

}  // namespace tarnwick::cli
