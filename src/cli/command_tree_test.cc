/*
 * Runs whole command lines through execute() on a small tree and compares the printed text to the
 * letter, along with the variables that the flags fill and a note of which command ran. Nearly
 * every case builds a new Tool, because parsed values stay in its members and execute() adds
 * default commands and flags to its tree. Two tests build a tree of their own, for a root without
 * subcommands and for list flags with a check.
 */
#include "cli/command_tree.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/test_names.h"

namespace tarnwick::cli {
namespace {

// A tree that is not Tarnwick's: a root with a default version text, an inherited flag,
// a group without a run operation, a leaf two levels down, a hidden command and a flag
// that takes the letter h.
struct Tool {
  std::string region;
  bool verbose = true;
  std::int64_t retries = 0;
  std::string name;
  bool hostFlag = false;
  bool secret = false;
  std::vector<std::string> leafArgs;
  std::string ran;
  std::unique_ptr<Command> root = std::make_unique<Command>();

  // The flags hold the addresses of this object's members and the run operations capture `this`,
  // so a Tool must stay where it was built.
  Tool() {
    root->use = "tool";
    // The blanks and line breaks at the end are there to be trimmed: the help test expects "A
    // tool" followed by a single empty line.
    root->shortDescription = "A tool  \n\n";
    root->version = "2.0";
    // The quotes inside the default must come out escaped in the help text.
    root->persistentFlags.addString(&region, "region", "r", "eu \"west\"", "Region to use");
    root->persistentFlags.addBool(&verbose, "verbose", "", true, "Talk a lot");
    root->flags.addInt(&retries, "retries", "", 0, "How often to retry");
    root->flags.addBool(&secret, "secret", "", false, "Hidden").hidden = true;
    root->run = [this](const Invocation&) -> Status {
      ran = "tool";
      return {};
    };

    auto group = std::make_unique<Command>();
    // At 20 characters this name sets the width of the command column in the root's help.
    group->use = "administration-tasks";
    group->shortDescription = "Administer";
    auto leaf = std::make_unique<Command>();
    leaf->use = "user [name]";
    leaf->shortDescription = "Manage a user";
    // Takes the letter that the help flag would otherwise have, so on this command help is reached
    // by --help alone.
    leaf->flags.addBool(&hostFlag, "host", "h", false, "Treat as host");
    leaf->flags.addString(&name, "region", "", "", "Shadows the root's region");
    leaf->run = [this](const Invocation& call) -> Status {
      ran = "user";
      leafArgs = call.args;
      return {};
    };
    group->addSubcommand(std::move(leaf));
    root->addSubcommand(std::move(group));

    auto hidden = std::make_unique<Command>();
    hidden->use = "debug";
    hidden->shortDescription = "Debug things";
    hidden->hidden = true;
    hidden->run = [this](const Invocation&) -> Status {
      ran = "debug";
      return {};
    };
    root->addSubcommand(std::move(hidden));
  }

  // Drops the returned status; tests that need it call cli::execute themselves.
  std::pair<std::string, std::string> execute(const std::vector<std::string>& args,
                                              const ExecuteOptions& options = {}) {
    std::ostringstream out;
    std::ostringstream err;
    (void)cli::execute(*root, args, out, err, options);
    return {out.str(), err.str()};
  }
};

// Serves both as the root's help and as the tail of its usage errors. Flags come sorted by name,
// not in the order they were added, and those without a letter are indented to line up with the
// rest. The hidden --secret and `debug` must not show up.
constexpr const char* kRootUsage = R"(Usage:
  tool [flags]
  tool [command]

Available Commands:
  administration-tasks Administer
  completion           Generate the autocompletion script for the specified shell
  help                 Help about any command

Flags:
  -h, --help            help for tool
  -r, --region string   Region to use (default "eu \"west\"")
      --retries int     How often to retry
      --verbose         Talk a lot (default true)
  -v, --version         version for tool

Use "tool [command] --help" for more information about a command.
)";

// A default is printed only where it says something: --verbose shows true, while --retries with 0
// and --help with false show none.
TEST(CommandTree, HelpLayoutForAWideNameADefaultTrueAndAHiddenFlag) {
  Tool tool;
  const auto [out, err] = tool.execute({"--help"});
  EXPECT_EQ(out, std::string("A tool\n\n") + kRootUsage);
  EXPECT_EQ(err, "");
}

// The root's persistent flags appear under the global ones, but --retries does not, as it belongs
// to the root alone. With no long name in the list, `user` is still padded to 11 columns.
TEST(CommandTree, GroupWithoutRunShowsItsHelp) {
  Tool tool;
  const auto [out, err] = tool.execute({"administration-tasks"});
  EXPECT_EQ(out, R"(Administer

Usage:
  tool administration-tasks [command]

Available Commands:
  user        Manage a user

Flags:
  -h, --help   help for administration-tasks

Global Flags:
  -r, --region string   Region to use (default "eu \"west\"")
      --verbose         Talk a lot (default true)

Use "tool administration-tasks [command] --help" for more information about a command.
)");
  EXPECT_EQ(tool.ran, "");
}

// Asked for through the `help` command instead of the flag. The local --region keeps the root's
// out of the global flags, which leaves --verbose there.
TEST(CommandTree, LeafHelpUsesTheUseLineAndGivesUpTheTakenLetter) {
  Tool tool;
  const auto [out, err] = tool.execute({"help", "administration-tasks", "user"});
  EXPECT_EQ(out, R"(Manage a user

Usage:
  tool administration-tasks user [name] [flags]

Flags:
      --help            help for user
  -h, --host            Treat as host
      --region string   Shadows the root's region

Global Flags:
      --verbose   Talk a lot (default true)
)");
}

// Selection takes out the two command words and leaves `--verbose=false -h alice bob -- -x`, which
// is then parsed with the leaf's flags. So -h means --host although it stands before `user`, and
// no help is printed. After `--`, the word -x is an argument and not a flag.
TEST(CommandTree, LeafReceivesItsWordsAndInheritedFlagsFromAnyPosition) {
  Tool tool;
  const auto [out, err] = tool.execute(
      {"--verbose=false", "administration-tasks", "-h", "user", "alice", "bob", "--", "-x"});
  EXPECT_EQ(err, "");
  EXPECT_EQ(tool.ran, "user");
  EXPECT_EQ(tool.leafArgs, (std::vector<std::string>{"alice", "bob", "-x"}));
  EXPECT_FALSE(tool.verbose);
  EXPECT_TRUE(tool.hostFlag);
}

// The value lands in the leaf's variable, and the root's keeps its default.
TEST(CommandTree, LocalFlagShadowsAnInheritedOneOfTheSameName) {
  Tool tool;
  tool.execute({"administration-tasks", "user", "--region", "x"});
  EXPECT_EQ(tool.name, "x");
  EXPECT_EQ(tool.region, "eu \"west\"");
}

TEST(CommandTree, DefaultVersionText) {
  Tool tool;
  EXPECT_EQ(tool.execute({"--version"}).first, "tool version 2.0\n");
}

TEST(CommandTree, HiddenCommandRunsButIsNeitherListedNorSuggested) {
  Tool tool;
  tool.execute({"debug"});
  EXPECT_EQ(tool.ran, "debug");
  // Two swapped letters are close enough to `debug` for a suggestion, so its absence from the
  // message shows that hidden commands are left out.
  const auto [out, err] = Tool().execute({"debgu"});
  EXPECT_EQ(err, "Error: unknown command \"debgu\" for \"tool\"\nRun 'tool --help' for usage.\n");
}

TEST(CommandTree, OptionWordForms) {
  struct Case {
    std::vector<std::string> args;
    std::string region;
  };
  // A value is split off at the first equals sign, so `a=b` arrives whole. The word after --region
  // is its value even when it begins with a dash, and an empty value is accepted.
  for (const Case& c : std::vector<Case>{{{"-r", "a"}, "a"},
                                         {{"-ra"}, "a"},
                                         {{"-r=a"}, "a"},
                                         {{"--region=a=b"}, "a=b"},
                                         {{"--region", "-a"}, "-a"},
                                         {{"--region="}, ""}}) {
    Tool tool;
    const auto [out, err] = tool.execute(c.args);
    EXPECT_EQ(err, "") << c.args.front();
    EXPECT_EQ(tool.region, c.region) << c.args.front();
    // Shows that the value was not taken for a command word, which the root would have refused.
    EXPECT_EQ(tool.ran, "tool");
  }
}

TEST(CommandTree, MalformedOptions) {
  // The line break in front ends the error line, and the one at the end is the empty line that
  // follows the usage text.
  const std::string usage = std::string("\n") + kRootUsage + "\n";
  EXPECT_EQ(Tool().execute({"---x"}).second, "Error: bad flag syntax: ---x" + usage);
  EXPECT_EQ(Tool().execute({"--=x"}).second, "Error: bad flag syntax: --=x" + usage);
  // The two bytes are one UTF-8 character, and the message must quote it whole and not cut it
  // after the first byte.
  EXPECT_EQ(Tool().execute({"-\xD0\xB4"}).second,
            "Error: unknown shorthand flag: '\xD0\xB4' in -\xD0\xB4" + usage);
  EXPECT_EQ(Tool().execute({"--re\tgion"}).second, "Error: unknown flag: --re\tgion" + usage);
}

TEST(CommandTree, StrayWordBelowTheRootIsAnArgumentNotAnError) {
  Tool tool;
  // `user` does not set rejectsArgs, so both words reach it; the root would refuse the same words
  // as unknown commands.
  const auto [out, err] = tool.execute({"administration-tasks", "user", "nobody", "else"});
  EXPECT_EQ(err, "");
  EXPECT_EQ(tool.leafArgs, (std::vector<std::string>{"nobody", "else"}));
}

TEST(CommandTree, TreeWithoutSubcommandsGetsNoHelpCommand) {
  bool ran = false;
  std::vector<std::string> args;
  Command root;
  root.use = "solo";
  root.run = [&](const Invocation& call) -> Status {
    ran = true;
    args = call.args;
    return {};
  };
  std::ostringstream out;
  std::ostringstream err;
  // Without subcommands the root has nothing to mistake a word for, so even "help" goes to the run
  // operation as an argument.
  ASSERT_TRUE(execute(root, {"help"}, out, err));
  EXPECT_TRUE(ran);
  EXPECT_EQ(args, std::vector<std::string>{"help"});
  EXPECT_TRUE(root.subcommands().empty());
}

TEST(CommandTree, ListFlagGathersEveryUseAndCheckFlagsRefusesWithTheUsage) {
  struct Greeter {
    std::vector<std::string> names;
    bool ran = false;
    Command root;
    Greeter() {
      root.use = "greet";
      root.flags.addStringList(&names, "name", "n", "Names to greet");
      root.checkFlags = [this](const Command&) -> Status {
        if (names.empty()) return fail("no names given");
        return {};
      };
      root.run = [this](const Invocation&) -> Status {
        ran = true;
        return {};
      };
    }
  };
  std::ostringstream out, err;
  Greeter many;
  // Empty items are dropped and the uses add up: "a,,b" gives a and b, --name=c adds c, and a lone
  // comma adds nothing.
  EXPECT_TRUE(cli::execute(many.root, {"-n", "a,,b", "--name=c", "-n", ","}, out, err));
  EXPECT_EQ(many.names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(many.ran);

  Greeter none;
  // The flag is given but holds only empty items, so the list stays empty and checkFlags refuses
  // before the run operation is reached.
  EXPECT_FALSE(cli::execute(none.root, {"-n", ",,"}, out, err));
  EXPECT_FALSE(none.ran);
  // Both runs write to the same stream, so this exact match also shows that the first one printed
  // no error.
  EXPECT_EQ(err.str(),
            "Error: no names given\nUsage:\n  greet [flags]\n\nFlags:\n"
            "  -h, --help           help for greet\n"
            "  -n, --name strings   Names to greet\n\n");
}

// The start check (the program's ffmpeg check) runs before anything else, except for shell
// completion, which a shell runs on every tab.
TEST(CommandTree, ShellCompletionSkipsTheStartCheck) {
  struct Case {
    std::vector<std::string> args;
    bool checked;
  };
  // What counts is the command selected, not the word's mere presence: --verbose takes no separate
  // value, so `completion` after it is the command, while `help completion` selects help and is
  // checked.
  for (const Case& c : std::vector<Case>{
           {{"__complete", "adm"}, false},
           {{"__completeNoDesc", ""}, false},
           {{"completion"}, false},
           {{"completion", "bash"}, false},
           {{"--verbose", "completion", "powershell", "--no-descriptions"}, false},
           {{}, true},
           {{"--help"}, true},
           {{"help", "completion"}, true},
           {{"-r", "completion"}, true},  // the region, not the command
           {{"complete"}, true},
           {{"administration-tasks", "user"}, true},
       }) {
    int checks = 0;
    Tool tool;
    tool.execute(c.args, {.readyToStart = [&] {
                   ++checks;
                   return true;
                 }});
    // Where the check applies it must run exactly once.
    EXPECT_EQ(checks, c.checked ? 1 : 0) << test_names::wordsName(c.args);
  }
}

TEST(CommandTree, NotReadyToStartParsesAndPrintsNothing) {
  Tool tool;
  std::ostringstream out;
  std::ostringstream err;
  const ExecuteOptions notReady{.readyToStart = [] { return false; }};
  // The words would set the region and print the help if they were parsed; neither may happen, and
  // the failure is returned without being printed.
  EXPECT_FALSE(cli::execute(*tool.root, {"-r", "x", "--help"}, out, err, notReady));
  EXPECT_EQ(out.str() + err.str(), "");
  EXPECT_EQ(tool.region, "eu \"west\"");
  EXPECT_EQ(tool.ran, "");
}

}  // namespace
}  // namespace tarnwick::cli
