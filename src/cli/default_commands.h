// What every command tree gets without asking: -h/--help on each command, -v/--version
// where a version is set, and the `help` and `completion` commands under a root that has
// subcommands. Commands and flags that the program defined itself are left alone.
#pragma once

#include "cli/command_tree.h"

namespace tarnwick::cli {

void addDefaultFlags(Command& command);
void addDefaultCommands(Command& root);

}  // namespace tarnwick::cli
