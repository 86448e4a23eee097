/*
 * Builds the command tree, binds its options to one Settings object and runs a command line
 * against it. runCommandLine makes the tree and hands it to cli::execute; parsing writes through
 * the bound pointers into the settings, and the chosen command's run operation then passes those
 * settings to its command function. The outcome travels back as a Status and ends as the exit
 * status. The tree holds pointers and references into the settings, so the Settings object must
 * outlive it and stay in place.
 */
#include "app/tarnwick_commands.h"

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <thread>

#include "app/program_info.h"
#include "app/watch_command.h"
#include "naming/output_path.h"
#include "platform/process.h"

namespace tarnwick {
namespace {

// The console window may close as soon as the process ends, so the pause is the time left to read
// the notice.
constexpr auto kFileManagerNoticePause = std::chrono::seconds(5);

std::string versionText(const cli::Command& root) {
  return root.name() + " v" + root.version + " | " + root.annotations.at("website") + "\n" +
         root.annotations.at("copyright") + "\n";
}

// A console program opened by a double click would flash a window and vanish; say how to run
// it instead. A shortcut or the Run box start it from the file manager too, but with the
// command line the user wrote: that runs.
void refuseFileManagerStart(const std::vector<std::string>& args, std::ostream& err) {
  // Any argument at all ends the check before the platform is asked.
  if (!args.empty() || !platform::startedFromFileManager()) return;
  err << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
  // Without the flush, buffered text might not show until the pause is over.
  err.flush();
  std::this_thread::sleep_for(kFileManagerNoticePause);
  // std::exit does not unwind the stack, so the command tree and other locals up the call chain
  // are not destroyed.
  std::exit(1);
}

// Used for the root and for watch, which write the same field. The flag is not persistent, so list
// does not have it.
void addVerboseFlag(cli::FlagSet& flags, Settings& settings) {
  flags.addBool(&settings.verbose, "verbose", "", false,
                "Also show which service query ids are in use and where each came from");
}

// The command tree's run operation for a command function: a reported failure becomes an error.
std::function<Status(const cli::Invocation&)> runOperation(CommandFunction command,
                                                           const Settings& settings) {
  // The function is moved into the operation, but the settings are captured by reference: the tree
  // is built before parsing, and a copy would hold the defaults for good. The invocation is
  // ignored, so extra words do not reach the command. An empty function would throw when called,
  // which is why makeWatchCommand tests for one first.
  return [command = std::move(command), &settings](const cli::Invocation&) -> Status {
    // Every outcome other than kFailed counts as success.
    if (command(settings) == CommandOutcome::kFailed) {
      return fail("the command reported a failure");
    }
    return {};
  };
}

// The flags the root command and the watch share: the watch passes them on to each recording.
// Each command says in its own words what they do there.
struct SharedFlagTexts {
  std::string cookie;
  std::string withChat;
  std::string replayWait;
};

// Both commands bind the same three fields. Registering them in one place keeps names, shorthands
// and defaults equal, and just the help texts differ.
void addSharedRecordingFlags(cli::FlagSet& flags, Settings& settings,
                             const SharedFlagTexts& texts) {
  flags.addString(&settings.cookieFile, "cookie", "c", "", texts.cookie);
  flags.addBool(&settings.withChat, "with-chat", "", false, texts.withChat);
  flags.addInt(&settings.replayWaitSec, "replay-wait", "", kDefaultReplayWaitSec, texts.replayWait);
}

// Has two flags of its own and inherits the root's persistent ones; recording flags such as -c are
// unknown to it.
std::unique_ptr<cli::Command> makeListCommand(Settings& settings, CommandFunction listCommand) {
  auto list = std::make_unique<cli::Command>();
  list->use = "list";
  list->shortDescription = "Search for live Twitter Spaces";
  list->flags.addString(&settings.listQuery, "query", "q", "", "Search query");
  list->flags.addBool(&settings.listLive, "live", "l", false, "Show only live spaces");
  list->run = runOperation(std::move(listCommand), settings);
  return list;
}

std::unique_ptr<cli::Command> makeWatchCommand(Settings& settings, CommandFunction watchCommand) {
  auto watch = std::make_unique<cli::Command>();
  watch->use = "watch";
  watch->shortDescription = "Watch hosts and record every Space they start";
  watch->longDescription =
      "Polls which of the named hosts are live and records each Space they start, from its first "
      "minute, one recording at a time per Space, until interrupted.";
  // Set for watch but not for list, which still runs when extra words follow its options.
  watch->rejectsArgs = true;
  cli::FlagSet& flags = watch->flags;
  flags.addStringList(&settings.watchUsers, "users", "u",
                      "Screen names of the hosts to watch (with or without @, comma-separated or "
                      "repeated)");
  flags.addString(&settings.watchUsersFile, "users-file", "", "",
                  "File with one screen name per line");
  // Designated initializers must follow the order in which SharedFlagTexts declares its fields, or
  // this does not compile.
  addSharedRecordingFlags(
      flags, settings,
      {.cookie = "Path to cookies file (Netscape format) of a signed-in account (required)",
       .withChat = "Export each Space's chat messages to text files",
       .replayWait = "Max seconds each recording waits for the replay after the live end"});
  // Same spelling as the root's --output, but this one names a folder and fills a field of its
  // own. The default repeats the initializer in Settings, as the 30 seconds below do; change each
  // pair together.
  flags.addString(&settings.watchFolder, "output", "o", ".",
                  "Folder for the recordings, their logs and the watch state");
  flags.addInt(&settings.watchIntervalSec, "interval", "", 30,
               "Seconds between polls, at least 10");
  flags.addBool(&settings.watchJson, "json", "", false,
                "Print the events as JSON objects, one per line");
  flags.addString(&settings.watchNameTemplate, "name-template", "", "",
                  "Name of each recording from {host}, {title}, {date} and {id} (default "
                  "{title}_{date})");
  flags.addString(&settings.watchStatusFolder, "status", "", "",
                  "Print what the watch recording into this folder is doing, and exit");
  addVerboseFlag(flags, settings);
  // Captures the settings by reference, so the check sees the values present when it runs, not
  // those from when the tree was built.
  watch->checkFlags = [&settings](const cli::Command&) { return checkWatchFlags(settings); };
  // watch stays in the tree and in the help without a function; just running it fails.
  if (watchCommand) {
    watch->run = runOperation(std::move(watchCommand), settings);
  } else {
    watch->run = [](const cli::Invocation&) -> Status { return fail("watch is not available"); };
  }
  return watch;
}

}  // namespace

std::unique_ptr<cli::Command> makeCommandTree(Settings& settings, CommandFunction recordCommand,
                                              CommandFunction listCommand,
                                              CommandFunction watchCommand) {
  auto root = std::make_unique<cli::Command>();
  root->use = kProgramName;
  root->shortDescription = "Record Twitter Spaces audio";
  root->longDescription = "A tool to download Twitter Spaces audio in real-time or from replay.";
  root->version = kVersion;
  root->annotations = {{"website", kWebsite}, {"copyright", kCopyright}};
  root->versionText = versionText;

  // These flags belong to the root alone: `tarnwick -s URL list` is an error, because list does
  // not know -s.
  cli::FlagSet& flags = root->flags;
  addSharedRecordingFlags(
      flags, settings,
      {.cookie = "Path to cookies file (Netscape format). If provided, uses cookie auth.",
       .withChat = "Export Space chat messages to text file",
       .replayWait = "Max seconds to wait for replay after live ends (default 900 = 15 min)"});
  flags.addString(&settings.spaceURL, "space", "s", "", "Twitter Space URL");
  flags.addString(&settings.outputFile, "output", "o", std::string(naming::kDefaultOutputFile),
                  "Output file path");
  flags.addBool(&settings.fromStart, "from-start", "", false,
                "Record a live Space from its first minute, also when joining late");
  // For the watch, which starts recordings as programs of their own: how each one ended.
  flags
      .addString(&settings.outcomeFile, "outcome-file", "", "",
                 "File that receives how the recording ended, as one line of JSON")
      .hidden = true;
  addVerboseFlag(flags, settings);
  // Persistent flags also hold for the subcommands and may stand before or after the subcommand's
  // name. Their help lists them under "Global Flags".
  root->persistentFlags.addBool(&settings.useOAuth, "oauth", "", false,
                                "Use OAuth 2.0 authentication");
  root->persistentFlags.addString(
      &settings.clientID, "client-id", "", "",
      std::string("OAuth 2.0 Client ID (get from ") + kDeveloperPortalHost + ")");

  // With a run operation of its own, the root records when no subcommand is named, even with no
  // arguments.
  root->run = runOperation(std::move(recordCommand), settings);
  root->addSubcommand(makeListCommand(settings, std::move(listCommand)));
  root->addSubcommand(makeWatchCommand(settings, std::move(watchCommand)));
  return root;
}

int runCommandLine(const std::vector<std::string>& args, Settings& settings,
                   CommandFunction recordCommand, CommandFunction listCommand, std::ostream& out,
                   std::ostream& err, CommandFunction watchCommand,
                   std::function<bool()> readyToStart) {
  auto root = makeCommandTree(settings, std::move(recordCommand), std::move(listCommand),
                              std::move(watchCommand));
  // beforeStart refers to args, which the caller owns and which outlives this call. It receives
  // the arguments as given, so the check for a double click does not depend on parsing.
  const Status ran = cli::execute(
      *root, args, out, err,
      {.readyToStart = std::move(readyToStart),
       .beforeStart = [&args](std::ostream& notices) { refuseFileManagerStart(args, notices); }});
  return exitStatusOf(ran ? CommandOutcome::kSucceeded : CommandOutcome::kFailed);
}

}  // namespace tarnwick
