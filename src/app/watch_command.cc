#include "app/watch_command.h"

#include <filesystem>
#include <stop_token>

#include "app/graphql_queries.h"
#include "base/file_path.h"
#include "naming/output_path.h"
#include "platform/child_process.h"
#include "platform/interrupts.h"
#include "platform/small_file.h"
#include "service/cookie_file.h"
#include "watch/screen_names.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// The names of -u and of the users file, checked and each once; prints why not.
std::optional<std::vector<std::string>> usersToWatch(const Settings& settings, Console& console) {
  std::vector<std::string> names = settings.watchUsers;
  if (!settings.watchUsersFile.empty()) {
    auto text = platform::readSmallRegularFile(settings.watchUsersFile, watch::kUsersFileMaxBytes);
    if (!text) {
      console.printf("[-] Cannot read the users file {}: {}\n", settings.watchUsersFile,
                     text.error().error.message());
      return std::nullopt;
    }
    auto fromFile = watch::screenNamesOfFile(*text);
    if (!fromFile) {
      console.printf("[-] The users file {} is not usable: {}\n", settings.watchUsersFile,
                     fromFile.error().message());
      return std::nullopt;
    }
    names.insert(names.end(), fromFile->begin(), fromFile->end());
  }
  auto distinct = watch::distinctScreenNames(names);
  if (!distinct) {
    console.printf("[-] {}\n", distinct.error().message());
    return std::nullopt;
  }
  if (distinct->empty()) {
    console.printf("[-] No users to watch in {}\n", settings.watchUsersFile);
    return std::nullopt;
  }
  return std::move(*distinct);
}

// The account's cookies, which the live-Spaces call needs; prints why not.
std::optional<CookieTable> accountCookies(const std::string& cookieFile, Console& console) {
  if (cookieFile.empty()) {
    console.line(
        "[-] Watching needs your account's cookies: give the cookie file with -c (the service "
        "lists live Spaces only to a signed-in account)");
    return std::nullopt;
  }
  auto cookies = loadCookieFile(cookieFile, console);
  if (!cookies) {
    console.printf("[-] Error reading cookies: {}\n", cookies.error().message());
    return std::nullopt;
  }
  if (!cookies->contains("auth_token") || !cookies->contains("ct0")) {
    console.printf(
        "[-] The cookie file {} has no auth_token or no ct0 cookie: export the cookies of a "
        "signed-in browser session\n",
        cookieFile);
    return std::nullopt;
  }
  return std::move(*cookies);
}

}  // namespace

Status checkWatchFlags(const Settings& settings) {
  if (settings.watchUsers.empty() && settings.watchUsersFile.empty()) {
    return fail("no users to watch: name them with -u or --users-file");
  }
  for (const std::string& name : settings.watchUsers) {
    if (auto checked = watch::screenName(name); !checked) return fail(checked.error());
  }
  if (settings.watchIntervalSec < kMinWatchIntervalSec ||
      settings.watchIntervalSec > kMaxWatchIntervalSec) {
    return fail("--interval must be from 10 to 86400 seconds, not " +
                std::to_string(settings.watchIntervalSec));
  }
  if (settings.replayWaitSec < 0) return fail("--replay-wait must not be negative");
  return {};
}

watch::WatchOptions watchOptions(const Settings& settings, std::vector<std::string> screenNames) {
  const double speedup = settings.watchSpeedup;
  const auto scaled = [speedup](double seconds) { return watch::Seconds(seconds / speedup); };
  watch::WatchOptions options{.screenNames = std::move(screenNames),
                              .folder = settings.watchFolder,
                              .interval = scaled(static_cast<double>(settings.watchIntervalSec)),
                              .userRetry = scaled(60),
                              .childCheckEvery = scaled(1),
                              .cookieFile = settings.cookieFile,
                              .withChat = settings.withChat,
                              .replayWaitSec = settings.replayWaitSec};
  options.pacing.spacing = scaled(1.1);
  options.pacing.firstBackoff = scaled(2);
  options.pacing.maxBackoff = scaled(300);
  options.pacing.unknownReset = scaled(60);
  return options;
}

CommandOutcome runWatchCommand(const Settings& settings, Console& console) {
  for (const std::string& warning : settings.environmentWarnings) {
    console.printf("[!] {}\n", warning);
  }
  std::optional<CookieTable> cookies = accountCookies(settings.cookieFile, console);
  if (!cookies) return CommandOutcome::kFailed;
  std::optional<std::vector<std::string>> users = usersToWatch(settings, console);
  if (!users) return CommandOutcome::kFailed;
  std::error_code error;
  if (!fs::is_directory(filePath(settings.watchFolder), error)) {
    console.printf("[-] Output folder does not exist: {}\n", settings.watchFolder);
    return CommandOutcome::kFailed;
  }
  auto program = platform::ownExecutablePath();
  if (!program) {
    console.printf("[-] {}\n", program.error().message());
    return CommandOutcome::kFailed;
  }
  const watch::WatchEvents events(console, settings.watchJson);
  std::shared_ptr<GraphQLCatalogue> graphQL =
      openGraphQLCatalogue(settings, watch::catalogueNoticesOf(events));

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
          .graphQL = std::move(graphQL)},
      events);

  std::stop_source stop;
  auto interrupts = platform::subscribeToInterrupts([&stop] { stop.request_stop(); },
                                                    [&watcher, &console] {
                                                      console.line(
                                                          "\n[watch] Interrupted again; the "
                                                          "recordings end at once");
                                                      watcher.interruptRecordingsAgain();
                                                      platform::endProcess(1);
                                                    });
  if (Status watched = watcher.run(stop.get_token()); !watched) {
    console.printf("[-] {}\n", watched.error().message());
    return CommandOutcome::kFailed;
  }
  return CommandOutcome::kSucceeded;
}

}  // namespace tarnwick
