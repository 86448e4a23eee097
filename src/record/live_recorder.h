// Recording a Space while it is live, then replacing the recording with the full replay once
// the service publishes it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "service/http_client.h"

namespace tarnwick {

// Time as the live recorder sees it; tests replace it to cover hours in moments.
class RecorderClock {
 public:
  virtual ~RecorderClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void pause(std::chrono::duration<double> length) = 0;
};

RecorderClock& systemClock();

// What the recorder takes from outside; the defaults are the real ones.
struct LiveRecorderSeams {
  RecorderClock* clock = nullptr;                           // null: systemClock()
  std::function<std::unique_ptr<HttpClient>()> makeClient;  // empty: makeHttpClient
};

// How a live recording went, beyond its error.
struct LiveOutcome {
  // A published replay could not be downloaded or finished; the live recording was kept and a
  // "[-] " line said so.
  bool replayFailed = false;
};

// Records until the Space stops running, converts what was captured into `output`, then waits
// for the replay (up to the replay wait setting) and downloads it over the live recording; a
// replay with missing segments does not replace it but is saved beside it. Ctrl+C or a
// termination request during the live phase saves what was captured so far into the partial
// file and ends the process. Failed polls are reported once they have lasted a minute.
Result<LiveOutcome> downloadLive(const std::string& spaceID, const std::string& output,
                                 const LiveRecorderSeams& seams = {});

// How long polls may fail before the user is told.
inline constexpr std::chrono::seconds kPollFailureReportAfter{60};

// How many times the replay wait asks for the replay: replayWaitSec / 5, at least once.
std::int64_t replayPollCount(std::int64_t replayWaitSec);

}  // namespace tarnwick
