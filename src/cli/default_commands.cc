/*
 * Adds the standard help and version flags and the `help` and `completion` commands to a command
 * tree, and recognizes command lines that ask for completion. addDefaultCommands builds the two
 * commands with the make functions, and `completion` gets one subcommand for each row of kShells.
 * addDefaultFlags visits only the children present when it runs, so the default commands must be
 * added first if they are to get their flags from the same pass. The run handlers look up the root
 * through the invocation when called and do not keep the one they were built with.
 */
#include "cli/default_commands.h"

#include <fmt/format.h>

#include <memory>
#include <ostream>

#include "cli/completion.h"
#include "cli/completion_scripts.h"
#include "cli/help_text.h"
#include "cli/quoting.h"

namespace tarnwick::cli {
namespace {

constexpr std::string_view kCompletionCommand = "completion";

// The command that `args` name exactly, starting from `root`, or nullptr.
const Command* commandAtPath(const Command& root, const std::vector<std::string>& args) {
  const Command* command = &root;
  for (const std::string& name : args) {
    command = command->findSubcommand(name);
    if (command == nullptr) return nullptr;
  }
  return command;
}

// `root` is used only for its name in the long description; both handlers find the root again from
// the command they are given.
std::unique_ptr<Command> makeHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>();
  help->use = "help [command]";
  help->shortDescription = "Help about any command";
  help->longDescription = "Help provides help for any command in the application.\nSimply type " +
                          root.name() + " help [path to command] for full details.";
  help->run = [](const Invocation& call) -> Status {
    Command& top = call.command.root();
    const Selection selection = selectCommand(top, call.args);
    if (selection.unknownWord) {
      // The usage text goes to the error stream and the failure is returned as well, so the caller
      // also learns that the topic was not found.
      call.err << "Unknown help topic " << backquoteList(call.args) << "\n" << usageText(top);
      return fail("unknown help topic " + backquoteList(call.args));
    }
    call.out << helpText(*selection.command);
    return Status{};
  };
  // Offers the children of the command named so far: after "help a b" come the visible subcommands
  // of b. A word that matches no subcommand ends the path, and nothing is offered.
  help->completeArgs = [](const Command& self, const std::vector<std::string>& args) {
    std::vector<CompletionCandidate> candidates;
    const Command* command = commandAtPath(self.root(), args);
    if (command == nullptr) return candidates;
    for (const Command* child : command->visibleSubcommands()) {
      candidates.push_back({child->name(), child->shortDescription});
    }
    return candidates;
  };
  return help;
}

struct ShellInfo {
  Shell shell;
  const char* name;
  const char* loadNow;     // loads the script into the running shell
  const char* loadAlways;  // installs it for every new shell
};

// The load texts are fmt formats in which {0} is the program's name. Doubled braces give literal
// ones, so "${{fpath[1]}}/_{0}" becomes "${fpath[1]}/_tool" for "tool". A text without {0} is also
// valid, as fmt ignores unused arguments.
constexpr ShellInfo kShells[] = {
    {Shell::kBash, "bash", "source <({0} completion bash)",
     "{0} completion bash > ~/.local/share/bash-completion/completions/{0}"},
    {Shell::kZsh, "zsh", "source <({0} completion zsh)",
     "{0} completion zsh > \"${{fpath[1]}}/_{0}\"   # needs compinit in ~/.zshrc"},
    {Shell::kFish, "fish", "{0} completion fish | source",
     "{0} completion fish > ~/.config/fish/completions/{0}.fish"},
    {Shell::kPowerShell, "powershell", "{0} completion powershell | Out-String | Invoke-Expression",
     "add the line above to your PowerShell profile ($PROFILE)"},
};

std::unique_ptr<Command> makeShellCommand(const ShellInfo& info, const std::string& program) {
  auto command = std::make_unique<Command>();
  command->use = info.name;
  command->shortDescription = fmt::format("Generate the autocompletion script for {}", info.name);
  // The load texts are formatted first and passed in as arguments, so braces left in their results
  // are not read as fields of the outer format. fmt::runtime is needed because they are not
  // compile-time format strings at this point.
  command->longDescription = fmt::format(
      "Generate the autocompletion script for the {1} shell.\n\n"
      "To load completions in the current session:\n\n\t{2}\n\n"
      "To load them in every new session:\n\n\t{3}\n\n"
      "Start a new shell for this to take effect.\n",
      program, info.name, fmt::format(fmt::runtime(info.loadNow), program),
      fmt::format(fmt::runtime(info.loadAlways), program));
  command->rejectsArgs = true;
  const Flag& noDescriptions =
      command->flags.addOwnedBool("no-descriptions", "", "disable completion descriptions");
  // The handler keeps a reference to the flag, not its value, since parsing sets the value only
  // later. The flag must therefore stay in place as long as the command can run, also when
  // addDefaultFlags adds more flags.
  command->run = [shell = info.shell, &noDescriptions](const Invocation& call) -> Status {
    call.out << completionScript(shell, call.command.root().name(), !boolValue(noDescriptions));
    return Status{};
  };
  return command;
}

std::unique_ptr<Command> makeCompletionCommand(const Command& root) {
  auto completion = std::make_unique<Command>();
  completion->use = kCompletionCommand;
  completion->shortDescription = "Generate the autocompletion script for the specified shell";
  completion->longDescription = fmt::format(
      "Generate the autocompletion script for {} for the specified shell.\n"
      "See the help of each shell's command for how to load the script.\n",
      root.name());
  completion->rejectsArgs = true;
  for (const ShellInfo& info : kShells) {
    completion->addSubcommand(makeShellCommand(info, root.name()));
  }
  return completion;
}

}  // namespace

void addDefaultFlags(Command& command) {
  const FlagLookup flags = command.allFlags();
  if (flags.byName("help") == nullptr) {
    // A shorthand the program already uses is left to it; the default flag then has only its long
    // name. The version flag below follows the same rule.
    command.flags.addOwnedBool("help", flags.byShorthand("h") != nullptr ? "" : "h",
                               "help for " + command.name());
  }
  if (!command.version.empty() && flags.byName("version") == nullptr) {
    command.flags.addOwnedBool("version", flags.byShorthand("v") != nullptr ? "" : "v",
                               "version for " + command.name());
  }
  for (const auto& child : command.subcommands()) addDefaultFlags(*child);
}

void addDefaultCommands(Command& root) {
  // Tested before anything is added, because the `help` command would itself make the list
  // non-empty. A program without subcommands stays that way.
  if (root.subcommands().empty()) return;
  if (root.findSubcommand("help") == nullptr) root.addSubcommand(makeHelpCommand(root));
  if (root.findSubcommand(kCompletionCommand) == nullptr) {
    root.addSubcommand(makeCompletionCommand(root));
  }
}

bool asksForShellCompletion(Command& root, const std::vector<std::string>& args) {
  // The request word must be tested first: it names no command in the tree, so selectCommand could
  // not find it.
  if (!args.empty() && isCompletionRequest(args.front())) return true;
  const Command* command = selectCommand(root, args).command;
  while (command->parent() != nullptr && command->parent() != &root) command = command->parent();
  // The climb ends at the root or at a direct child of it. "completion bash" selects bash and
  // climbs to `completion`, which matches by name.
  return command != &root && command->name() == kCompletionCommand;
}

}  // namespace tarnwick::cli
