/*
 * Holds the command tree and takes one command line through it. Parents own their children, and
 * each child points back to its parent, which is how paths and inherited flags are found.
 * execute() first adds the default commands and flags, then selects a command, parses the words
 * left over with that command's flags, and only then looks at help, version, arguments and checks
 * before it runs the command. Selection has to come before parsing because the flags a word may
 * name depend on the command.
 */
#include "cli/command_tree.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "cli/completion.h"
#include "cli/default_commands.h"
#include "cli/flag_parser.h"
#include "cli/help_text.h"
#include "cli/quoting.h"
#include "cli/suggestions.h"

namespace tarnwick::cli {

// A use line without a blank is the name as a whole: find() gives npos, and substr() then takes
// everything.
std::string Command::name() const { return use.substr(0, use.find(' ')); }

std::string Command::path() const {
  return parent_ != nullptr ? parent_->path() + " " + name() : name();
}

Command& Command::root() {
  Command* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return *top;
}

// The child keeps the address of this command, so a command must not be moved once it has
// children. The returned reference stays good when more children are added, as the vector holds
// pointers and not the commands themselves.
Command& Command::addSubcommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  subcommands_.push_back(std::move(child));
  return *subcommands_.back();
}

const Command& Command::root() const {
  const Command* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return *top;
}

Command* Command::findSubcommand(std::string_view name) const {
  for (const auto& child : subcommands_) {
    if (child->name() == name) return child.get();
  }
  return nullptr;
}

std::vector<const Command*> Command::visibleSubcommands() const {
  std::vector<const Command*> visible;
  for (const auto& child : subcommands_) {
    // A group that cannot run is listed only if something below it is visible, which the recursion
    // finds out. A hidden command takes its whole subtree out of the list.
    if (!child->hidden && (child->runnable() || !child->visibleSubcommands().empty())) {
      visible.push_back(child.get());
    }
  }
  std::sort(visible.begin(), visible.end(),
            [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return visible;
}

std::vector<const Flag*> Command::localFlags() const {
  std::vector<const Flag*> own;
  for (const Flag& flag : flags) own.push_back(&flag);
  for (const Flag& flag : persistentFlags) own.push_back(&flag);
  return own;
}

// Starts from the local names and walks upwards, taking a flag only when its name is new. So a
// local flag hides an inherited one, and the nearest ancestor wins over those further up.
std::vector<const Flag*> Command::inheritedFlags() const {
  std::set<std::string> names;
  for (const Flag* flag : localFlags()) names.insert(flag->name);
  std::vector<const Flag*> inherited;
  for (const Command* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
    for (const Flag& flag : ancestor->persistentFlags) {
      if (names.insert(flag.name).second) inherited.push_back(&flag);
    }
  }
  return inherited;
}

FlagLookup Command::allFlags() const {
  std::vector<const Flag*> all = localFlags();
  const std::vector<const Flag*> inherited = inheritedFlags();
  all.insert(all.end(), inherited.begin(), inherited.end());
  return FlagLookup(std::move(all));
}

Selection selectCommand(Command& root, const std::vector<std::string>& args) {
  Command* command = &root;
  std::vector<std::string> words = args;
  while (true) {
    // Looked up afresh at each level: only with the flags of the command reached so far can a
    // flag's value be told from a command's name. In `-r completion` the second word is the
    // region.
    const FlagLookup flags = command->allFlags();
    const std::vector<std::string> names = commandWords(words, flags);
    if (names.empty()) break;
    Command* next = command->findSubcommand(names.front());
    if (next == nullptr) {
      // Only the root refuses a stray word; a command below it receives it as an argument.
      if (command->parent() == nullptr && !command->subcommands().empty()) {
        return Selection{command, std::move(words), names.front()};
      }
      break;
    }
    // The word found must go before the next round, or it would be looked up again among the
    // child's subcommands and end up as an argument.
    words = withoutCommandWord(words, names.front(), flags);
    command = next;
  }
  return Selection{command, std::move(words), std::nullopt};
}

namespace {

// Returns the message it has just printed, so the caller has the failure without needing to print
// it.
Status reportUsageError(const Command& command, const std::string& message, std::ostream& err) {
  err << "Error: " << message << "\n" << usageText(command) << "\n";
  return fail(message);
}

bool flagIsSet(const Command& command, std::string_view name) {
  const Flag* flag = command.allFlags().byName(name);
  return flag != nullptr && boolValue(*flag);
}

}  // namespace

Status execute(Command& root, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const ExecuteOptions& options) {
  // Must come first: the completion check and the selection below work on the tree with these
  // commands and flags in it.
  addDefaultCommands(root);
  addDefaultFlags(root);
  if (options.readyToStart && !asksForShellCompletion(root, args) && !options.readyToStart()) {
    return fail("not ready to start");
  }
  if (options.beforeStart) options.beforeStart(err);

  // An unfinished command line is answered here, before the selection below could refuse one of
  // its words.
  if (!args.empty() && isCompletionRequest(args.front())) {
    answerCompletionRequest(root, args, out);
    return {};
  }

  const Selection selection = selectCommand(root, args);
  Command& command = *selection.command;
  if (selection.unknownWord) {
    const std::string message = "unknown command " + quoteText(*selection.unknownWord) + " for " +
                                quoteText(command.path()) +
                                suggestionText(command, *selection.unknownWord);
    err << "Error: " << message << "\n"
        << "Run '" << command.path() << " --help' for usage.\n";
    return fail(message);
  }

  // This fills the flags' variables, which the help, version and flag checks below read. A
  // malformed option therefore wins over --help on the same line.
  auto positional = parseFlagWords(selection.words, command.allFlags());
  if (!positional) return reportUsageError(command, positional.error().message(), err);

  if (flagIsSet(command, "help")) {
    out << helpText(command);
    return {};
  }
  // Where no version is set, a flag named "version" is the command's own and does not end the run
  // here.
  if (!command.version.empty() && flagIsSet(command, "version")) {
    out << versionText(command);
    return {};
  }
  // A group shows its help and succeeds even with stray words left, since this comes before the
  // check for unwanted arguments.
  if (!command.runnable()) {
    out << helpText(command);
    return {};
  }
  if (command.rejectsArgs && !positional->empty()) {
    return reportUsageError(
        command,
        "unknown command " + quoteText(positional->front()) + " for " + quoteText(command.path()),
        err);
  }
  if (command.checkFlags) {
    if (Status checked = command.checkFlags(command); !checked) {
      return reportUsageError(command, checked.error().message(), err);
    }
  }
  return command.run(Invocation{command, std::move(*positional), out, err});
}

}  // namespace tarnwick::cli
