// The watch itself: resolves the hosts once, polls which of them are live, starts one recording
// child per new Space, notes each in the state file, reports how each recording ends, and on a
// stop passes the interrupt to every recording and waits for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/error.h"
#include "platform/child_process.h"
#include "service/credentials.h"
#include "service/endpoints.h"
#include "service/graphql_catalogue.h"
#include "service/http_client.h"
#include "service/replay_wait.h"
#include "service/service_requests.h"
#include "watch/paced_http_client.h"
#include "watch/recording_outcome.h"
#include "watch/watch_events.h"
#include "watch/watch_requests.h"
#include "watch/watch_state.h"

namespace tarnwick::watch {

inline constexpr std::size_t kLookupsPerGuestToken = 50;

struct WatchOptions {
  std::vector<std::string> screenNames;  // checked, distinct
  std::string folder = ".";              // recordings, their logs and the state file
  Seconds interval{30};
  Seconds userRetry{60};       // a user whose lookup failed is looked up again after this
  Seconds childCheckEvery{1};  // how often running recordings are looked at between polls
  PacingRules pacing;
  // Passed on to each recording.
  std::string cookieFile;
  bool withChat = false;
  std::int64_t replayWaitSec = kDefaultReplayWaitSec;
};

// Starts the recording program with `args`, its output going to `logFile`.
using RecordingStarter = std::function<Result<std::unique_ptr<platform::ChildProcess>>(
    const std::vector<std::string>& args, const std::string& logFile)>;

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
};

// The catalogue's notices as watch events.
CatalogueNotices catalogueNoticesOf(WatchEvents events);

class Watcher {
 public:
  Watcher(WatchOptions options, WatchServices services, WatchEvents events);
  ~Watcher();

  // Watches until `stop` is requested, then interrupts every running recording once and waits
  // for them. Fails only for what ends the whole watch (the cookies refused, the state file
  // unreadable or unwritable at the start).
  Status run(std::stop_token stop);
  // A second interrupt: every running recording gets another one, which ends it at once.
  // Safe from another thread.
  void interruptRecordingsAgain();

 private:
  struct User;
  struct Recording;

  void resolveUsers(HttpClient& paced);
  Status poll(HttpClient& paced, std::stop_token stop);
  void startRecording(const std::string& screenName, const std::string& spaceId,
                      const std::string& title);
  void checkRecordings();
  void recordingEnded(Recording& recording, const platform::ExitStatus& status);
  // How the recording says it ended, or, when it could not say, what its exit status tells.
  RecordingOutcome outcomeOf(const Recording& recording, const platform::ExitStatus& status) const;
  // Between polls: looks at the recordings now and then; false when stopped.
  bool waitUntil(Clock::TimePoint next, std::stop_token stop);
  void stopRecordings();
  std::string outputPathFor(const std::string& title, const std::string& screenName,
                            const std::string& spaceId) const;
  void saveState();

  WatchOptions options_;
  WatchServices services_;
  WatchEvents events_;
  // The guests' renewals of their tokens are routine, and no event: a line of theirs would only
  // break the one-line-per-event report (and its JSON form).
  QuietConsole quiet_;
  Credentials account_;  // the account's cookies, for the live listing
  WatchState state_;
  std::vector<User> users_;
  std::optional<Credentials> guest_;
  std::size_t guestLookups_ = 0;
  std::mutex recordingsMutex_;  // guards recordings_ against interruptRecordingsAgain
  std::vector<Recording> recordings_;
};

}  // namespace tarnwick::watch
