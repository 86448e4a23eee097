// A general command tree: commands with descriptions, local and inherited flags and
// subcommands, and one entry point that selects a command from the words of a command line,
// parses its flags, handles help and version, and runs it. It knows nothing of any
// particular program; the program declares its commands and calls execute().
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/flag_set.h"

namespace tarnwick::cli {

struct Command;

// What a run operation receives.
struct Invocation {
  Command& command;
  std::vector<std::string> args;  // the positional words
  std::ostream& out;
  std::ostream& err;
};

// One word offered by shell completion, with its description (may be empty).
struct CompletionCandidate {
  std::string word;
  std::string description;
};

struct Command {
  // The use line after the parent's path; its first word is the command's name
  // ("help [command]" names "help").
  std::string use;
  std::string shortDescription;
  std::string longDescription;
  std::string version;
  std::map<std::string, std::string> annotations;
  // The text printed for --version; when unset: "<name> version <version>\n".
  std::function<std::string(const Command&)> versionText;
  // Absent for commands that only group subcommands; those show their help instead. Returns
  // the command's failure (already reported to the user) or success.
  std::function<Status(const Invocation&)> run;
  // Checks the parsed flags before `run`; its error is reported like a parse error, with the
  // usage text.
  std::function<Status(const Command&)> checkFlags;
  // Positional words that shell completion may offer, given the words already typed.
  std::function<std::vector<CompletionCandidate>(const Command&,
                                                 const std::vector<std::string>& args)>
      completeArgs;
  bool hidden = false;       // left out of help, suggestions and completion
  bool rejectsArgs = false;  // a positional word is an error
  FlagSet flags;             // accepted by this command alone
  FlagSet persistentFlags;   // accepted by this command and every command below it

  std::string name() const;
  // The names from the root down to this command, separated by blanks.
  std::string path() const;
  Command* parent() const { return parent_; }
  Command& root();
  const Command& root() const;
  bool runnable() const { return static_cast<bool>(run); }

  Command& addSubcommand(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& subcommands() const { return subcommands_; }
  // The subcommand with exactly this name, hidden or not.
  Command* findSubcommand(std::string_view name) const;
  // Subcommands that help lists, sorted by name.
  std::vector<const Command*> visibleSubcommands() const;

  // Flags defined here (own and persistent), those inherited from the ancestors' persistent
  // flags and not shadowed by a local name, and both together.
  std::vector<const Flag*> localFlags() const;
  std::vector<const Flag*> inheritedFlags() const;
  FlagLookup allFlags() const;

 private:
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> subcommands_;
};

// Hooks around execute().
struct ExecuteOptions {
  // Runs first, before anything is parsed; false ends the run there, as a failure. Shell
  // completion (the scripts' request, and the `completion` command with its shells) skips it:
  // a shell's tab completion must never stop to talk to the user or wait for an answer.
  std::function<bool()> readyToStart;
  // Runs before anything is parsed; may end the process.
  std::function<void(std::ostream& err)> beforeStart;
};

// Selects the command named by `args` (without the program name), parses its flags into
// their variables and runs it, or prints its help, its version text or the error. Help and
// version texts go to `out`, everything else the parser prints to `err`. Adds the `help`
// and `completion` commands to a root that has subcommands, and -h/--help (and -v/--version
// where a version is set) to every command. The error, if any, is returned as well, and so is
// the failure of the command that ran.
Status execute(Command& root, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const ExecuteOptions& options = {});

// The command that `args` select and the words left for it to parse.
struct Selection {
  Command* command;
  std::vector<std::string> words;
  // The word that names no subcommand, when the root command (which has subcommands) is
  // left with one.
  std::optional<std::string> unknownWord;
};
Selection selectCommand(Command& root, const std::vector<std::string>& args);

}  // namespace tarnwick::cli
