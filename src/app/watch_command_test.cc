/*
 * Drives the watch command from its command line and its settings, without starting a watcher.
 * Usage errors go through runCommandLine with handlers that fail the test if called; good flags
 * are followed into Settings and on through watchOptions; and a run is made to stop at the output
 * folder check, once as text and once with --json.
 */
#include "app/watch_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/tarnwick_commands.h"
#include "testing/string_console.h"
#include "testing/temp_workspace.h"
#include "testing/test_names.h"

namespace tarnwick {
namespace {

struct UsageCase {
  std::vector<std::string> args;  // after "watch"
  std::string error;              // the first line printed
};

class WatchUsageError : public ::testing::TestWithParam<UsageCase> {};

// Each is refused with the usage text before anything runs, and ends with status 1.
TEST_P(WatchUsageError, IsReportedWithTheUsageAndRunsNothing) {
  std::vector<std::string> args = {"watch"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  Settings settings;
  std::ostringstream out, err;
  // Stands in for each of the three command handlers, so a case fails whichever of them is
  // reached.
  const auto never = [](const Settings&) {
    ADD_FAILURE() << "a command ran";
    return CommandOutcome::kSucceeded;
  };
  EXPECT_EQ(runCommandLine(args, settings, never, never, out, err, never), 1);
  // The error is compared whole, up to the first line feed; the usage text follows it.
  EXPECT_EQ(err.str().substr(0, err.str().find('\n')), "Error: " + GetParam().error);
  EXPECT_NE(err.str().find("\nUsage:\n  tarnwick watch [flags]\n"), std::string::npos) << err.str();
}

// ",," holds only empty names, so it counts as no users at all. "good,bad-name" shows that one bad
// name refuses the whole list, "sixteen_letters_" is 16 characters long, and 9 is one below the
// smallest interval.
INSTANTIATE_TEST_SUITE_P(
    Watch, WatchUsageError,
    ::testing::Values(
        UsageCase{{"-c", "cookies.txt"}, "no users to watch: name them with -u or --users-file"},
        UsageCase{{"-u", ",,", "-c", "cookies.txt"},
                  "no users to watch: name them with -u or --users-file"},
        UsageCase{{"-u", "good,bad-name"}, "not a screen name: \"bad-name\""},
        UsageCase{{"-u", "@"}, "not a screen name: \"@\""},
        UsageCase{{"-u", "sixteen_letters_"}, "not a screen name: \"sixteen_letters_\""},
        UsageCase{{"-u", "host", "--interval", "9"},
                  "--interval must be from 10 to 86400 seconds, not 9"},
        UsageCase{{"-u", "host", "--interval", "-30"},
                  "--interval must be from 10 to 86400 seconds, not -30"},
        UsageCase{{"-u", "host", "--interval", "ten"},
                  "invalid argument \"ten\" for \"--interval\" flag: strconv.ParseInt: parsing "
                  "\"ten\": invalid syntax"},
        UsageCase{{"-u", "host", "stray"}, "unknown command \"stray\" for \"tarnwick watch\""},
        UsageCase{{"-u", "host", "--name-template", "{host}/{title}"},
                  "--name-template \"{host}/{title}\": a character a file name must not hold (use "
                  "{host}, {title}, {date} and {id}, with letters, digits, \"-\", \"_\" and \".\" "
                  "between them)"}),
    [](const ::testing::TestParamInfo<UsageCase>& test) {
      return test_names::wordsName(test.param.args);
    });

TEST(WatchCommand, NamesAreGatheredAndTheSpeedupShortensEveryOwnWait) {
  Settings settings;
  std::ostringstream out, err;
  std::vector<std::string> seen;
  const auto never = [](const Settings&) { return CommandOutcome::kFailed; };
  EXPECT_EQ(runCommandLine({"watch", "-u", "@one,two", "--users", "three, four", "--interval", "10",
                            "-c", "c.txt", "--json"},
                           settings, never, never, out, err,
                           [&seen](const Settings& s) {
                             seen = s.watchUsers;
                             return CommandOutcome::kSucceeded;
                           }),
            0);
  // Users from -u and --users join into one list in the order given, with neither "@" nor the
  // space before "four" removed at this stage.
  EXPECT_EQ(seen, (std::vector<std::string>{"@one", "two", "three", " four"}));
  EXPECT_TRUE(settings.watchJson);

  settings.watchSpeedup = 100;
  const watch::WatchOptions options = watchOptions(settings, {"one"});
  // Each is its unscaled value divided by 100: 10 s for the interval, 1.1 for the spacing, 300 for
  // the longest backoff and 60 for a user's retry.
  EXPECT_DOUBLE_EQ(options.interval.count(), 0.1);
  EXPECT_DOUBLE_EQ(options.pollPacing.spacing.count(), 0.011);
  EXPECT_DOUBLE_EQ(options.lookupPacing.maxBackoff.count(), 3);
  EXPECT_DOUBLE_EQ(options.userRetry.count(), 0.6);
}

// What ends a watch before it starts is said in its own form: with --json an event, like every
// other line of the run.
TEST(WatchCommand, AnOutputThatIsAFileIsRefusedInTheRunsOwnForm) {
  tarnwick::testing::TempWorkspace workspace;
  const std::string cookies = (workspace.dir / "cookies.txt").string();
  // Both auth_token and ct0 are needed, or the run would end at the cookie check and never reach
  // the folder.
  std::ofstream(cookies) << "localhost\tFALSE\t/\tTRUE\t0\tauth_token\ta\n"
                            "localhost\tFALSE\t/\tTRUE\t0\tct0\tc\n";
  const std::string file = (workspace.dir / "spaces").string();
  std::ofstream(file) << "not a folder";
  Settings settings;
  settings.cookieFile = cookies;
  settings.watchUsers = {"host"};
  settings.watchFolder = file;
  tarnwick::testing::StringConsole text;
  EXPECT_EQ(runWatchCommand(settings, text), CommandOutcome::kFailed);
  // The cookie line comes first because the cookies are loaded before the folder is looked at.
  EXPECT_EQ(text.text(), "[*] Loaded 2 cookies\n[-] The output " + file + " is not a folder\n");

  // The same settings again: the cookie notice passes through EventConsole, which drops its "[*]
  // ", and the refusal becomes a fatal event without "[-] ".
  settings.watchJson = true;
  tarnwick::testing::StringConsole json;
  EXPECT_EQ(runWatchCommand(settings, json), CommandOutcome::kFailed);
  std::string fileInJson;  // a Windows path's backslashes come escaped
  for (const char c : file) fileInJson += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(json.text(), std::string(R"({"event":"notice","text":"Loaded 2 cookies"})") + "\n" +
                             R"({"event":"fatal","text":"The output )" + fileInJson +
                             R"( is not a folder"})" + "\n");
}

}  // namespace
}  // namespace tarnwick
