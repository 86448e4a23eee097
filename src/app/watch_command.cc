/*
 * Checks a watch's settings, turns them into the watcher's options, and runs either the watcher or
 * a report on a folder's saved state. A run loads the cookies, reads the host list, checks the
 * output folder and finds its own executable, in that order; the first failure ends it before a
 * Watcher exists. Under --json, lines printed by the cookie reader are turned into events, so the
 * output keeps one form. The run does not call checkWatchFlags and takes its settings as they are.
 */
#include "app/watch_command.h"

#include <filesystem>
#include <stop_token>

#include "app/graphql_queries.h"
#include "base/file_path.h"
#include "base/text.h"
#include "naming/output_path.h"
#include "platform/child_process.h"
#include "platform/file_lock.h"
#include "platform/interrupts.h"
#include "platform/small_file.h"
#include "service/cookie_file.h"
#include "watch/host_list.h"
#include "watch/screen_names.h"
#include "watch/watch_status.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// What shared code prints on its own (the cookie reader's "[*] " and "[!] " lines), as events
// of a --json run, where every line is one.
class EventConsole final : public Console {
 public:
  explicit EventConsole(const watch::WatchEvents& events) : events_(events) {}

 protected:
  void write(std::string_view text) override {
    // A write may hold part of a line or several, so text gathers here and is cut at each line
    // feed; a rest without one waits for the next write. "[!] old\n[*] new\n" gives problem("old")
    // and then notice("new"). Console calls this under its lock, which guards pending_ too.
    pending_ += text;
    for (std::size_t end = pending_.find('\n'); end != std::string::npos;
         end = pending_.find('\n')) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (line.starts_with("[!] ")) {
        events_.problem(line.substr(4));
      } else if (!line.empty()) {
        // A blank line would be an event without text, so it is dropped; an unmarked line goes out
        // whole as a notice.
        events_.notice(line.starts_with("[*] ") ? line.substr(4) : line);
      }
    }
  }

 private:
  const watch::WatchEvents& events_;
  std::string pending_;
};

// The account's cookies, which the live-Spaces call needs.
Result<CookieTable> accountCookies(const std::string& cookieFile, Console& console) {
  if (cookieFile.empty()) {
    return fail(
        "Watching needs your account's cookies: give the cookie file with -c (the service "
        "lists live Spaces only to a signed-in account)");
  }
  auto cookies = loadCookieFile(cookieFile, console);
  if (!cookies) return fail("Error reading cookies: " + cookies.error().message());
  // Only the two names are looked for; their values are not checked here.
  if (!cookies->contains("auth_token") || !cookies->contains("ct0")) {
    return fail("The cookie file " + cookieFile +
                " has no auth_token or no ct0 cookie: export the cookies of a signed-in browser "
                "session");
  }
  return std::move(*cookies);
}

// The output folder, which must be there before anything starts.
Status checkOutputFolder(const std::string& folder) {
  // With an error code, status() reports a failure through its result instead of throwing. A path
  // whose status can't be read counts as not existing, so it gets the second message.
  std::error_code error;
  const auto status = fs::status(filePath(folder), error);
  if (fs::exists(status) && !fs::is_directory(status)) {
    return fail("The output " + folder + " is not a folder");
  }
  if (!fs::is_directory(status)) return fail("Output folder does not exist: " + folder);
  return {};
}

}  // namespace

Status checkWatchFlags(const Settings& settings) {
  if (!settings.watchStatusFolder.empty()) return {};  // it reads the state alone
  if (settings.watchUsers.empty() && settings.watchUsersFile.empty()) {
    return fail("no users to watch: name them with -u or --users-file");
  }
  // Only names given as flags are checked here; those in the users file are read when the run
  // starts.
  for (const std::string& name : settings.watchUsers) {
    if (auto checked = watch::screenName(name); !checked) return fail(checked.error());
  }
  // Both bounds are allowed: 10 and 86400 pass, 9 and 86401 do not. The message spells the limits
  // out, so it has to change with the constants.
  if (settings.watchIntervalSec < kMinWatchIntervalSec ||
      settings.watchIntervalSec > kMaxWatchIntervalSec) {
    return fail("--interval must be from 10 to 86400 seconds, not " +
                std::to_string(settings.watchIntervalSec));
  }
  if (settings.replayWaitSec < 0) return fail("--replay-wait must not be negative");
  if (!settings.watchNameTemplate.empty()) {
    if (Status checked = watch::checkNameTemplate(settings.watchNameTemplate); !checked) {
      return checked;
    }
  }
  return {};
}

watch::WatchOptions watchOptions(const Settings& settings, std::vector<std::string> screenNames) {
  const double speedup = settings.watchSpeedup;
  // With a speedup of 100, an interval of 10 s becomes 0.1 s. The speedup must not be zero.
  // replayWaitSec goes through undivided.
  const auto scaled = [speedup](double seconds) { return watch::Seconds(seconds / speedup); };
  watch::WatchOptions options{.screenNames = std::move(screenNames),
                              .folder = settings.watchFolder,
                              .interval = scaled(static_cast<double>(settings.watchIntervalSec)),
                              .userRetry = scaled(60),
                              .goneRetry = scaled(86400),
                              .childCheckEvery = scaled(1),
                              .callTimeLimit = scaled(20),
                              .lookupTimeLimit = scaled(5),
                              .heartbeatEvery = scaled(3600),
                              .cookieFile = settings.cookieFile,
                              .withChat = settings.withChat,
                              .replayWaitSec = settings.replayWaitSec};
  if (!settings.watchNameTemplate.empty()) options.nameTemplate = settings.watchNameTemplate;
  for (watch::PacingRules* pacing : {&options.pollPacing, &options.lookupPacing}) {
    pacing->spacing = scaled(1.1);
    pacing->firstBackoff = scaled(2);
    pacing->maxBackoff = scaled(300);
    pacing->unknownReset = scaled(60);
  }
  // A poll waits out a rate limit up to one interval; a lookup that would wait is left for
  // later, and is tried once a round: the next round tries again.
  options.pollPacing.maxWait = options.interval;
  options.lookupPacing.maxWait = scaled(5);
  options.lookupPacing.attemptsPerCall = 1;
  return options;
}

namespace {

// What the watch of `folder` is doing, from its state and lock alone.
CommandOutcome runWatchStatus(const std::string& folder, Console& console) {
  auto state = watch::loadWatchState(folder);
  if (!state) {
    console.printf("[-] {}\n", state.error().message());
    return CommandOutcome::kFailed;
  }
  const std::string lock = pathText(filePath(folder) / filePath(watch::kLockFileName));
  std::optional<std::string> holder;
  // holder stays unset when the lock is free or could not be checked. A held lock whose note can't
  // be read gives an empty holder, so the report can still tell the two apart.
  if (auto held = platform::FileLock::isHeld(lock); held && *held) {
    holder = std::string(trim(platform::FileLock::noteOf(lock).value_or("")));
  }
  console.print(watch::statusReport(folder, *state, holder,
                                    static_cast<std::int64_t>(watch::systemUnixTime())));
  return CommandOutcome::kSucceeded;
}

}  // namespace

CommandOutcome runWatchCommand(const Settings& settings, Console& console) {
  // The report comes first because it needs no cookies or users; it goes out through the plain
  // console even with --json.
  if (!settings.watchStatusFolder.empty()) {
    return runWatchStatus(settings.watchStatusFolder, console);
  }
  const watch::WatchEvents events(console, settings.watchJson);
  // Every line of a run with --json is an event, its end included.
  const auto refused = [&events](const Error& error) {
    events.fatal(error.message());
    return CommandOutcome::kFailed;
  };
  for (const std::string& warning : settings.environmentWarnings) {
    if (settings.watchJson) {
      events.problem(warning);
    } else {
      console.printf("[!] {}\n", warning);
    }
  }
  EventConsole asEvents(events);
  Result<CookieTable> cookies =
      accountCookies(settings.cookieFile, settings.watchJson ? asEvents : console);
  if (!cookies) return refused(cookies.error());
  // Shared, because reloadHosts below keeps its own pointer to the list for as long as the
  // watcher's services hold it.
  auto hosts = std::make_shared<watch::HostList>(settings.watchUsers, settings.watchUsersFile);
  Result<std::vector<std::string>> users = hosts->read();
  if (!users) return refused(users.error());
  if (Status folder = checkOutputFolder(settings.watchFolder); !folder) {
    return refused(folder.error());
  }
  // Recordings are child processes of this same executable, so its path has to be known before the
  // watcher starts.
  auto program = platform::ownExecutablePath();
  if (!program) return refused(program.error());
  std::shared_ptr<GraphQLCatalogue> graphQL =
      openGraphQLCatalogue(settings, watch::catalogueNoticesOf(events));

  // users, cookies and program were checked above, so dereferencing them is valid here; users,
  // cookies and graphQL are moved from and must not be used afterwards.
  watch::Watcher watcher(
      watchOptions(settings, std::move(*users)),
      watch::WatchServices{
          .endpoints = settings.endpoints,
          .cookies = std::move(*cookies),
          .makeClient = curlClientFactory(settings.transferPolicy()),
          .startRecording =
              [program = *program](const std::vector<std::string>& args, const std::string& log) {
                return platform::startChildProcess(program, args, log);
              },
          .stamp = naming::nowStamp,
          .graphQL = std::move(graphQL),
          .reloadHosts = [hosts] { return hosts->reloadIfChanged(); }},
      events);

  std::stop_source stop;
  // The first callback asks run() to stop through the token; the second, for a further interrupt,
  // ends the recordings and the process with status 1. Both capture locals by reference:
  // interrupts is declared after them, so it is destroyed first.
  auto interrupts = platform::subscribeToInterrupts([&stop] { stop.request_stop(); },
                                                    [&watcher, &console, &events, &settings] {
                                                      if (settings.watchJson) {
                                                        events.notice(
                                                            "Interrupted again; the recordings "
                                                            "end at once");
                                                      } else {
                                                        console.line(
                                                            "\n[watch] Interrupted again; the "
                                                            "recordings end at once");
                                                      }
                                                      // Has to come before endProcess, after which nothing
                                                      // here could still reach the recordings.
                                                      watcher.interruptRecordingsAgain();
                                                      platform::endProcess(1);
                                                    });
  if (Status watched = watcher.run(stop.get_token()); !watched) return refused(watched.error());
  return CommandOutcome::kSucceeded;
}

}  // namespace tarnwick
