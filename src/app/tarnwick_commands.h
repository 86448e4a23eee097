// Tarnwick's command line: the root command (which records), `list` and `watch`, with every option
// bound to a field of the settings.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/command_outcome.h"
#include "app/settings.h"
#include "cli/command_tree.h"

namespace tarnwick {

// A command's run operation, given the settings the parser has filled.
using CommandFunction = std::function<CommandOutcome(const Settings&)>;

// The root command `tarnwick` with its subcommands `list` and `watch`, options bound to
// `settings`. Without a watch command function, `watch` reports a failure when run.
std::unique_ptr<cli::Command> makeCommandTree(Settings& settings, CommandFunction recordCommand,
                                              CommandFunction listCommand,
                                              CommandFunction watchCommand = {});

// Parses `args` (without the program name) into `settings` and runs the selected command,
// or prints help, version or the error. Returns the exit status: 1 after a parser error, an
// unknown help topic or a command that reported a failure, else 0. `readyToStart` (the ffmpeg
// check) runs first, except for shell completion; when it says no, nothing is parsed and the
// status is 1. A program started from the file manager without arguments (a double click)
// prints a notice to `err`, waits 5 seconds and ends with status 1; with arguments (a shortcut,
// the Run box) it runs them.
int runCommandLine(const std::vector<std::string>& args, Settings& settings,
                   CommandFunction recordCommand, CommandFunction listCommand, std::ostream& out,
                   std::ostream& err, CommandFunction watchCommand = {},
                   std::function<bool()> readyToStart = {});

}  // namespace tarnwick
