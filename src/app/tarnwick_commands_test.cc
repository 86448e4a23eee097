/*
 * Runs whole command lines inside the test program and checks what they print, which command they
 * reach, what they leave in the settings and which status they return. The helper run() calls
 * runCommandLine with string streams and with record and list functions that just note that they
 * ran, so nothing is recorded or searched. The expected help texts are written out in full here,
 * and a change to an option's name, default or description in the command tree has to be repeated
 * in them. Parameterized suites cover exact texts and exit statuses; the single tests cover how
 * values reach the settings.
 */
#include "app/tarnwick_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/program_info.h"
#include "testing/test_names.h"

namespace tarnwick {
namespace {

// Commands and flags are sorted by name, and the descriptions line up behind the longest flag, so
// adding a longer one shifts every row. --replay-wait shows two defaults because its description
// contains one and the help printer appends another. Empty and false defaults are not printed, and
// the hidden --outcome-file must not appear.
constexpr const char* kRootUsage = R"(Usage:
  tarnwick [flags]
  tarnwick [command]

Available Commands:
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command
  list        Search for live Twitter Spaces
  watch       Watch hosts and record every Space they start

Flags:
      --client-id string   OAuth 2.0 Client ID (get from developer.x.com)
  -c, --cookie string      Path to cookies file (Netscape format). If provided, uses cookie auth.
      --from-start         Record a live Space from its first minute, also when joining late
  -h, --help               help for tarnwick
      --oauth              Use OAuth 2.0 authentication
  -o, --output string      Output file path (default "output.m4a")
      --replay-wait int    Max seconds to wait for replay after live ends (default 900 = 15 min) (default 900)
  -s, --space string       Twitter Space URL
      --verbose            Also show which service query ids are in use and where each came from
  -v, --version            version for tarnwick
      --with-chat          Export Space chat messages to text file

Use "tarnwick [command] --help" for more information about a command.
)";

// Printed before the usage in help, but not in error messages. The second line break makes the
// empty line between the two.
constexpr const char* kRootDescription =
    "A tool to download Twitter Spaces audio in real-time or from replay.\n\n";

// The root's persistent flags come under their own heading. The root's other flags, such as
// --cookie and --verbose, are absent because list does not accept them.
constexpr const char* kListUsage = R"(Usage:
  tarnwick list [flags]

Flags:
  -h, --help           help for list
  -l, --live           Show only live spaces
  -q, --query string   Search query

Global Flags:
      --client-id string   OAuth 2.0 Client ID (get from developer.x.com)
      --oauth              Use OAuth 2.0 authentication
)";

// list has no long description, so its help opens with the short one.
constexpr const char* kListDescription = "Search for live Twitter Spaces\n\n";

// The help command is not added by makeCommandTree; it comes with the command-tree library, as
// completion does, and still shows the program's name and global flags.
constexpr const char* kHelpHelp = R"(Help provides help for any command in the application.
Simply type tarnwick help [path to command] for full details.

Usage:
  tarnwick help [command] [flags]

Flags:
  -h, --help   help for help

Global Flags:
      --client-id string   OAuth 2.0 Client ID (get from developer.x.com)
      --oauth              Use OAuth 2.0 authentication
)";

// There is no value for watch, because run() supplies no watch function.
enum class Ran { kNothing, kRecord, kList };

// The status starts at -1, which runCommandLine does not return, so a result that was never set
// cannot pass for 0 or 1. Each Outcome has its own Settings at their defaults, so no run sees the
// options of an earlier one.
struct Outcome {
  std::string out;
  std::string err;
  Ran ran = Ran::kNothing;
  Settings settings;
  int status = -1;
};

// Runs the command line; the commands report `commandOutcome`.
Outcome run(const std::vector<std::string>& args,
            CommandOutcome commandOutcome = CommandOutcome::kSucceeded) {
  Outcome outcome;
  std::ostringstream out;
  std::ostringstream err;
  // The watch function and the readiness check keep their empty defaults, so the tests do not need
  // ffmpeg. Both command functions return the outcome the test asked for, which lets a test tell a
  // command's failure from a parser error.
  outcome.status = runCommandLine(
      args, outcome.settings,
      [&](const Settings&) {
        outcome.ran = Ran::kRecord;
        return commandOutcome;
      },
      [&](const Settings&) {
        outcome.ran = Ran::kList;
        return commandOutcome;
      },
      out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

std::string rootHelp() { return std::string(kRootDescription) + kRootUsage; }
std::string listHelp() { return std::string(kListDescription) + kListUsage; }
std::string versionText() {
  return std::string("tarnwick v1.0.5 | ") + kWebsite + "\n" + kCopyright + "\n";
}
// The usage text already ends with a line break; the one added here leaves an empty line at the
// end of the message.
std::string usageError(const std::string& text, const std::string& usage) {
  return "Error: " + text + "\n" + usage + "\n";
}

// The words of one command line, with all that it must print on each stream.
struct TextCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

class PrintedTexts : public testing::TestWithParam<TextCase> {};

// Both streams are compared whole, so text sent to the wrong one fails as well: help and version
// belong on the output stream, errors on the error stream.
TEST_P(PrintedTexts, MatchByteForByteAndRunNothing) {
  const Outcome outcome = run(GetParam().args);
  EXPECT_EQ(outcome.out, GetParam().out);
  EXPECT_EQ(outcome.err, GetParam().err);
  EXPECT_EQ(outcome.ran, Ran::kNothing);
}

// The name comes from the arguments, and GoogleTest requires unique names, so the same command
// line must not be listed twice within one suite.
std::string caseName(const testing::TestParamInfo<TextCase>& info) {
  return test_names::wordsName(info.param.args);
}

const std::string kSpace = "https://x.com/i/spaces/1eaKbgkdwPVxX";

// Help and version win over recording, even when a Space is given, and help wins over version. In
// `-h list` the flag stands before the subcommand but still asks for the help of list.
// --version=false counts as not asking for the version, so the -h after it decides.
INSTANTIATE_TEST_SUITE_P(HelpAndVersion, PrintedTexts,
                         testing::Values(TextCase{{"--help"}, rootHelp(), ""},
                                         TextCase{{"-h"}, rootHelp(), ""},
                                         TextCase{{"help"}, rootHelp(), ""},
                                         TextCase{{"list", "--help"}, listHelp(), ""},
                                         TextCase{{"-h", "list"}, listHelp(), ""},
                                         TextCase{{"help", "list"}, listHelp(), ""},
                                         TextCase{{"help", "help"}, kHelpHelp, ""},
                                         TextCase{{"-v"}, versionText(), ""},
                                         TextCase{{"--version"}, versionText(), ""},
                                         TextCase{{"-v", "-s", kSpace}, versionText(), ""},
                                         TextCase{{"-h", "-s", kSpace}, rootHelp(), ""},
                                         TextCase{{"-h", "-v"}, rootHelp(), ""},
                                         TextCase{{"--version=false", "-h"}, rootHelp(), ""}),
                         caseName);

// Flags are judged by the command finally chosen: in `-s URL list` the -s is refused with the
// usage of list, though the root knows it. In a bundle such as -lc, l is accepted and c is named
// as the culprit; in -lq, q comes last and finds no value. The message for --bogus=1 leaves out
// "=1". A number that is malformed and one that is too large get different texts:
// 99999999999999999999 has 20 digits, while the largest 64-bit signed value has 19.
INSTANTIATE_TEST_SUITE_P(
    ParseErrors, PrintedTexts,
    testing::Values(
        TextCase{{"list", "-c", "cookies.txt"},
                 "",
                 usageError("unknown shorthand flag: 'c' in -c", kListUsage)},
        TextCase{{"-s", kSpace, "list"},
                 "",
                 usageError("unknown shorthand flag: 's' in -s", kListUsage)},
        TextCase{{"list", "--version"}, "", usageError("unknown flag: --version", kListUsage)},
        TextCase{{"list", "-lc"}, "", usageError("unknown shorthand flag: 'c' in -lc", kListUsage)},
        TextCase{{"--bogus"}, "", usageError("unknown flag: --bogus", kRootUsage)},
        TextCase{{"--space=x", "--bogus=1"}, "", usageError("unknown flag: --bogus", kRootUsage)},
        TextCase{{"-s"}, "", usageError("flag needs an argument: 's' in -s", kRootUsage)},
        TextCase{{"--output"}, "", usageError("flag needs an argument: --output", kRootUsage)},
        TextCase{{"list", "-lq"}, "", usageError("flag needs an argument: 'q' in -lq", kListUsage)},
        TextCase{{"--replay-wait", "abc"},
                 "",
                 usageError("invalid argument \"abc\" for \"--replay-wait\" flag: "
                            "strconv.ParseInt: parsing \"abc\": invalid syntax",
                            kRootUsage)},
        TextCase{{"--replay-wait=99999999999999999999"},
                 "",
                 usageError("invalid argument \"99999999999999999999\" for \"--replay-wait\" "
                            "flag: strconv.ParseInt: parsing \"99999999999999999999\": value "
                            "out of range",
                            kRootUsage)},
        TextCase{{"list", "--live=yes"},
                 "",
                 usageError("invalid argument \"yes\" for \"-l, --live\" flag: "
                            "strconv.ParseBool: parsing \"yes\": invalid syntax",
                            kListUsage)}),
    caseName);

// A word that is no subcommand is an error for the root, even a Space URL given without -s. These
// errors point to --help instead of printing the usage. "lst" is one letter short of "list" and
// gets a suggestion; the URL resembles nothing and gets none. In the "LI" case x.m4a is the value
// of -o, so LI is the first free word. Unknown help topics print the root usage, with each word in
// backquotes, or in double quotes when it contains a backquote itself.
INSTANTIATE_TEST_SUITE_P(
    UnknownCommands, PrintedTexts,
    testing::Values(
        TextCase{{kSpace},
                 "",
                 "Error: unknown command \"" + kSpace +
                     "\" for \"tarnwick\"\nRun 'tarnwick --help' for usage.\n"},
        TextCase{{"lst"},
                 "",
                 "Error: unknown command \"lst\" for \"tarnwick\"\n\nDid you mean this?\n"
                 "\tlist\n\nRun 'tarnwick --help' for usage.\n"},
        // A prefix suggests as well, in any letter case; several suggestions come sorted.
        TextCase{{"-o", "x.m4a", "LI"},
                 "",
                 "Error: unknown command \"LI\" for \"tarnwick\"\n\nDid you mean this?\n"
                 "\tlist\n\nRun 'tarnwick --help' for usage.\n"},
        TextCase{{"hel"},
                 "",
                 "Error: unknown command \"hel\" for \"tarnwick\"\n\nDid you mean this?\n"
                 "\thelp\n\nRun 'tarnwick --help' for usage.\n"},
        // Subcommand names match exactly: no case folding.
        TextCase{{"List"},
                 "",
                 "Error: unknown command \"List\" for \"tarnwick\"\n\nDid you mean this?\n"
                 "\tlist\n\nRun 'tarnwick --help' for usage.\n"},
        TextCase{{"help", "foo", "bar"},
                 "",
                 "Unknown help topic [`foo` `bar`]\n" + std::string(kRootUsage)},
        TextCase{{"help", "a`b"}, "", "Unknown help topic [\"a`b\"]\n" + std::string(kRootUsage)}),
    caseName);

// With no arguments the question whether the file manager started the program matters, so this
// test expects to be run from a console or a test runner.
TEST(CommandLine, NoArgumentsRunsTheRecordCommandWithDefaults) {
  const Outcome outcome = run({});
  EXPECT_EQ(outcome.ran, Ran::kRecord);
  // Joining the two streams checks in one step that both stayed empty.
  EXPECT_EQ(outcome.out + outcome.err, "");
  EXPECT_EQ(outcome.settings.outputFile, "output.m4a");
  EXPECT_EQ(outcome.settings.replayWaitSec, 900);
  EXPECT_FALSE(outcome.settings.withChat);
  EXPECT_EQ(outcome.settings.spaceURL, "");
}

// Covers the ways to attach a value: as the next word (-s URL), after an equals sign
// (--cookie=cookies.txt) and directly behind the shorthand (-ofile.m4a).
TEST(CommandLine, RootOptionsReachTheSettings) {
  const Outcome outcome = run({"-s", kSpace, "--cookie=cookies.txt", "-ofile.m4a", "--with-chat",
                               "--replay-wait", "60", "--outcome-file", "rec.outcome.json"});
  EXPECT_EQ(outcome.ran, Ran::kRecord);
  EXPECT_EQ(outcome.settings.spaceURL, kSpace);
  EXPECT_EQ(outcome.settings.cookieFile, "cookies.txt");
  EXPECT_EQ(outcome.settings.outputFile, "file.m4a");
  EXPECT_TRUE(outcome.settings.withChat);
  EXPECT_EQ(outcome.settings.replayWaitSec, 60);
  // The watch's own option, taken but shown neither in help nor in completion.
  EXPECT_EQ(outcome.settings.outcomeFile, "rec.outcome.json");
}

// In the second form the parser must know that --client-id takes a value; otherwise it would take
// ID for the subcommand instead of list.
TEST(CommandLine, InheritedOptionsWorkBeforeAndAfterList) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"list", "--oauth", "--client-id", "ID"},
                                             {"--oauth", "--client-id", "ID", "list"},
                                             {"--client-id=ID", "list", "--oauth=true"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.ran, Ran::kList);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.settings.useOAuth);
    EXPECT_EQ(outcome.settings.clientID, "ID");
  }
}

// In -lq the l is a switch and q takes the next word, so "music" is the query. The leftover "foo"
// is accepted and has no effect on the settings.
TEST(CommandLine, ListOptionsAndExtraWords) {
  const Outcome outcome = run({"list", "-lq", "music", "foo"});
  EXPECT_EQ(outcome.ran, Ran::kList);
  EXPECT_TRUE(outcome.settings.listLive);
  EXPECT_EQ(outcome.settings.listQuery, "music");
}

// A prefix selects the base, and a bare leading zero means octal: 010 is 8, 0o17 is 15, 0x10 is 16
// and 0b101 is 5. Underscores may group digits. The -5 after --replay-wait is taken as its value,
// not as a flag, and the parser does not refuse negative numbers.
TEST(CommandLine, ReplayWaitValueForms) {
  const std::vector<std::pair<std::vector<std::string>, std::int64_t>> cases = {
      {{"--replay-wait=600"}, 600},       {{"--replay-wait", "600"}, 600},
      {{"--replay-wait", "-5"}, -5},      {{"--replay-wait=010"}, 8},
      {{"--replay-wait", "1_200"}, 1200}, {{"--replay-wait=0x10"}, 16},
      {{"--replay-wait=+0b101"}, 5},      {{"--replay-wait=0o17"}, 15}};
  for (const auto& [args, expected] : cases) {
    // The last word holds the value in both spellings, so it is enough to identify the failing
    // case.
    SCOPED_TRACE(args.back());
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.ran, Ran::kRecord);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.settings.replayWaitSec, expected);
  }
}

TEST(CommandLine, FlagTruthValueForms) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_TRUE(run({std::string("--with-chat=") + yes}).settings.withChat) << yes;
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
    // False is also the default, so the field alone would look right after a parse error; that the
    // record command ran shows the value was accepted.
    const Outcome outcome = run({std::string("--with-chat=") + no});
    EXPECT_EQ(outcome.ran, Ran::kRecord) << no;
    EXPECT_FALSE(outcome.settings.withChat) << no;
  }
}

// The settings keep no mark of whether -o was given, so a command cannot tell an explicit
// output.m4a from the default.
TEST(CommandLine, ExplicitDefaultOutputEqualsNone) {
  EXPECT_EQ(run({"-o", "output.m4a"}).settings.outputFile, run({}).settings.outputFile);
}

// Before the "--", -c would be an unknown flag for list and end in an error. After it, -c and x
// are plain words, and the cookie field stays empty.
TEST(CommandLine, DoubleDashEndsTheOptions) {
  const Outcome outcome = run({"list", "--", "-c", "x"});
  EXPECT_EQ(outcome.ran, Ran::kList);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.settings.cookieFile, "");
}

TEST(CommandLine, CompletionCommandPrintsAScriptThatAsksTheProgram) {
  // The scripts are long, so just the fragments that tie them to this program are checked: the
  // registered function and the request it sends back to the program.
  const Outcome bash = run({"completion", "bash"});
  EXPECT_NE(bash.out.find("complete -F __tarnwick_complete tarnwick"), std::string::npos);
  EXPECT_NE(bash.out.find("__complete "), std::string::npos);
  const Outcome plain = run({"completion", "fish", "--no-descriptions"});
  EXPECT_NE(plain.out.find("__completeNoDesc"), std::string::npos);
  // 62 is the length of the expected first line with its line break; whatever follows it is not
  // compared. A different word or shell name needs a new count.
  EXPECT_EQ(run({"completion", "bash", "extra"}).err.substr(0, 62),
            "Error: unknown command \"extra\" for \"tarnwick completion bash\"\n");
}

TEST(CommandLine, HiddenCompletionRequestIsNeverListed) {
  // Searches the expected text, not a real run; PrintedTexts ties that text to what the program
  // prints.
  EXPECT_EQ(rootHelp().find("__complete"), std::string::npos);
  const Outcome outcome = run({"__complete", "li"});
  // Each candidate comes on a line with a tab before its description, and a line with a colon and
  // a number closes the answer.
  EXPECT_EQ(outcome.out, "list\tSearch for live Twitter Spaces\n:4\n");
  EXPECT_EQ(outcome.ran, Ran::kNothing);
}

// What the command function would report, next to the status the whole run must return.
struct ExitCase {
  std::string name;
  std::vector<std::string> args;
  CommandOutcome commandOutcome;
  int status;
};

class ExitStatus : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatus, TellsScriptsWhetherAFailureWasReported) {
  EXPECT_EQ(run(GetParam().args, GetParam().commandOutcome).status, GetParam().status);
}

// The command outcome is the opposite of the expected result wherever no command may run. Help and
// version are paired with kFailed and still return 0; the error cases are paired with kSucceeded
// and still return 1. A command run by mistake would therefore change the status and fail the
// test.
INSTANTIATE_TEST_SUITE_P(
    Tarnwick, ExitStatus,
    testing::Values(ExitCase{"RecordSucceeded", {"-s", "x"}, CommandOutcome::kSucceeded, 0},
                    ExitCase{"RecordFailed", {"-s", "x"}, CommandOutcome::kFailed, 1},
                    ExitCase{"ListFailed", {"list"}, CommandOutcome::kFailed, 1},
                    ExitCase{"Help", {"--help"}, CommandOutcome::kFailed, 0},
                    ExitCase{"Version", {"-v"}, CommandOutcome::kFailed, 0},
                    ExitCase{"HelpTopic", {"help", "list"}, CommandOutcome::kFailed, 0},
                    ExitCase{"UnknownHelpTopic", {"help", "nope"}, CommandOutcome::kSucceeded, 1},
                    ExitCase{"UnknownCommand", {"nope"}, CommandOutcome::kSucceeded, 1},
                    ExitCase{
                        "BadFlagValue", {"--replay-wait", "soon"}, CommandOutcome::kSucceeded, 1},
                    ExitCase{"UnknownFlag", {"--nope"}, CommandOutcome::kSucceeded, 1}),
    [](const testing::TestParamInfo<ExitCase>& test) { return test.param.name; });

}  // namespace
}  // namespace tarnwick
