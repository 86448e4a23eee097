/*
 * Builds the texts a command prints about itself from its description, flags and subcommands.
 * helpText puts the description before usageText, which adds its blocks in a fixed order and
 * leaves out those with nothing to show. Each later block brings its own leading blank line, so no
 * block may end in a line break; the tables are trimmed for that reason. Hidden flags are filtered
 * out before anything is measured or printed.
 */
#include "cli/help_text.h"

#include <algorithm>

#include "cli/quoting.h"

namespace tarnwick::cli {
namespace {

constexpr std::size_t kMinimumNameColumn = 11;

std::string trimTrailingSpace(std::string text) {
  const auto end = text.find_last_not_of(" \t\n\r\v\f");
  // Text made up of white space alone has no last visible character and becomes empty.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// Width is counted in bytes, so columns line up for ASCII text.
std::string padRight(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::vector<const Flag*> visibleOnly(const std::vector<const Flag*>& flags) {
  std::vector<const Flag*> visible;
  for (const Flag* flag : flags) {
    if (!flag->hidden) visible.push_back(flag);
  }
  return visible;
}

std::string useLine(const Command& command) {
  std::string line =
      command.parent() != nullptr ? command.parent()->path() + " " + command.use : command.use;
  // A use text that already places "[flags]" itself does not get a second one.
  if (!visibleOnly(command.allFlags().all()).empty() && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

// "  -s, --space string" or "      --oauth": everything before the help text.
std::string optionPart(const Flag& flag) {
  // The six blanks are as wide as "  -s, ", so long names start in the same column with or without
  // a letter.
  std::string part =
      flag.shorthand.empty() ? "      --" + flag.name : "  -" + flag.shorthand + ", --" + flag.name;
  switch (flag.type()) {
    case FlagType::kString:
      part += " string";
      break;
    case FlagType::kInt:
      part += " int";
      break;
    case FlagType::kStringList:
      part += " strings";
      break;
    case FlagType::kBool:
      break;
  }
  return part;
}

std::string helpPart(const Flag& flag) {
  std::string part = flag.usage;
  if (flag.defaultWorthShowing()) {
    // String defaults are quoted, numbers and truth values stand bare: (default "x") but (default
    // 10).
    part += flag.type() == FlagType::kString ? " (default " + quoteText(flag.defaultText) + ")"
                                             : " (default " + flag.defaultText + ")";
  }
  return part;
}

}  // namespace

std::string flagTable(std::vector<const Flag*> flags) {
  // The list is taken by value, so filtering and sorting leave the caller's order alone.
  flags = visibleOnly(flags);
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::size_t column = 0;
  // The widest left part sets the column. "  -s, --space string" has 20 characters and "
  // --oauth" 13, so the latter gets 7 blanks, and both help texts start after three more.
  for (const Flag* flag : flags) column = std::max(column, optionPart(*flag).size());
  std::string table;
  for (const Flag* flag : flags) {
    table += padRight(optionPart(*flag), column) + "   " + helpPart(*flag) + "\n";
  }
  return table;
}

std::string usageText(const Command& command) {
  const std::vector<const Command*> subcommands = command.visibleSubcommands();
  std::string text = "Usage:";
  if (command.runnable()) text += "\n  " + useLine(command);
  if (!subcommands.empty()) text += "\n  " + command.path() + " [command]";

  if (!subcommands.empty()) {
    // Short names still get a column of 11: "list" is padded with 7 blanks, then one more
    // separates it from the description.
    std::size_t width = kMinimumNameColumn;
    for (const Command* child : subcommands) width = std::max(width, child->name().size());
    text += "\n\nAvailable Commands:";
    for (const Command* child : subcommands) {
      text += "\n  " + padRight(child->name(), width) + " " + child->shortDescription;
    }
  }
  // Filtered here as well as in flagTable, so that a command with hidden flags alone gets no empty
  // heading.
  const std::vector<const Flag*> local = visibleOnly(command.localFlags());
  if (!local.empty()) text += "\n\nFlags:\n" + trimTrailingSpace(flagTable(local));
  const std::vector<const Flag*> inherited = visibleOnly(command.inheritedFlags());
  if (!inherited.empty()) text += "\n\nGlobal Flags:\n" + trimTrailingSpace(flagTable(inherited));
  if (!subcommands.empty()) {
    text +=
        "\n\nUse \"" + command.path() + " [command] --help\" for more information about a command.";
  }
  return text + "\n";
}

std::string helpText(const Command& command) {
  const std::string& description =
      command.longDescription.empty() ? command.shortDescription : command.longDescription;
  std::string text;
  if (!description.empty()) text = trimTrailingSpace(description) + "\n\n";
  // A command that neither runs nor has subcommands shows its description alone.
  if (command.runnable() || !command.subcommands().empty()) text += usageText(command);
  return text;
}

std::string versionText(const Command& command) {
  // A command's own versionText, when set, replaces the standard line entirely.
  if (command.versionText) return command.versionText(command);
  return command.name() + " version " + command.version + "\n";
}

}  // namespace tarnwick::cli
