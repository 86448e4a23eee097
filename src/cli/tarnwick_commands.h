// Tarnwick's command line: the root command (which records) and `list`, with every option
// bound to a field of the settings.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_tree.h"
#include "base/settings.h"

namespace tarnwick {

// The root command `tarnwick` with its subcommand `list`, options bound to `settings`.
std::unique_ptr<cli::Command> makeCommandTree(Settings& settings,
                                              std::function<void()> recordCommand,
                                              std::function<void()> listCommand);

// Parses `args` (without the program name) into `settings` and runs the selected command,
// or prints help, version or the error. A program started by a double click from the
// file manager prints a notice to `err`, waits 5 seconds and ends with status 1.
void runCommandLine(const std::vector<std::string>& args, Settings& settings,
                    std::function<void()> recordCommand, std::function<void()> listCommand,
                    std::ostream& out, std::ostream& err);

}  // namespace tarnwick
