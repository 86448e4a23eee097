// What every command tree gets without asking: -h/--help on each command, -v/--version
// where a version is set, and the `help` and `completion` commands under a root that has
// subcommands. Commands and flags that the program defined itself are left alone.
#pragma once

#include <string>
#include <vector>

#include "cli/command_tree.h"

namespace tarnwick::cli {

void addDefaultFlags(Command& command);
void addDefaultCommands(Command& root);

// True when `args` ask for shell completion: the request the completion scripts send, or the
// `completion` command (or one of its shells) that addDefaultCommands gave `root`.
bool asksForShellCompletion(Command& root, const std::vector<std::string>& args);

}  // namespace tarnwick::cli
