// What a watch is told to do, and what it reaches outside the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "platform/child_process.h"
#include "service/credentials.h"
#include "service/endpoints.h"
#include "service/graphql_catalogue.h"
#include "service/http_client.h"
#include "service/replay_wait.h"
#include "watch/name_template.h"
#include "watch/paced_http_client.h"

namespace tarnwick::watch {

// On a stop, a recording that has not saved what it has after this gets a second interrupt.
inline constexpr Seconds kStopWaitLimit{120};
// Below this much free space in a folder it writes to, the watch starts no recording.
inline constexpr std::uintmax_t kFreeSpaceNeeded = 256 * 1024 * 1024;

struct WatchOptions {
  std::vector<std::string> screenNames;  // checked, distinct
  std::string folder = ".";              // recordings, their logs and the state file
  Seconds interval{30};
  Seconds userRetry{60};       // a user whose lookup failed is looked up again after this
  Seconds goneRetry{86400};    // a user the service does not know is looked up again after this
  Seconds childCheckEvery{1};  // how often running recordings are looked at between polls
  Seconds callTimeLimit{20};   // one poll of the service, all of it
  Seconds lookupTimeLimit{5};  // one user lookup, all of it: lookups fit between polls
  Seconds stopWaitLimit = kStopWaitLimit;
  Seconds heartbeatEvery{3600};  // a line that the watch still runs, when nothing else was said
  std::uintmax_t freeSpaceNeeded = kFreeSpaceNeeded;
  PacingRules pollPacing;    // the live listing
  PacingRules lookupPacing;  // the user lookups, apart, so that neither holds the other up
  std::string nameTemplate = std::string(kDefaultNameTemplate);  // checked
  // Passed on to each recording.
  std::string cookieFile;
  bool withChat = false;
  std::int64_t replayWaitSec = kDefaultReplayWaitSec;
};

// Starts the recording program with `args`, its output going to `logFile`.
using RecordingStarter = std::function<Result<std::unique_ptr<platform::ChildProcess>>(
    const std::vector<std::string>& args, const std::string& logFile)>;

// The hosts to watch now, asked before each poll: nothing when they did not change, the new
// list when they did, or why the new list cannot be read (the old one stays).
using HostListReload = std::function<std::optional<Result<std::vector<std::string>>>()>;

// What the watch reaches outside the process.
struct WatchServices {
  ServiceEndpoints endpoints;
  CookieTable cookies;
  HttpClientFactory makeClient;
  Clock* clock = &systemClock();
  UnixClock unixNow = systemUnixTime;
  RecordingStarter startRecording;
  std::function<std::string()> stamp;  // the time stamp in a recording's name
  // The service's query ids; none: the built-in ones, with nothing kept of what is learned.
  std::shared_ptr<GraphQLCatalogue> graphQL;
  HostListReload reloadHosts;  // none: the hosts never change
  // The folder where recordings keep their temporary files (the watch's working folder).
  std::string workFolder = ".";
};

}  // namespace tarnwick::watch
