// Calls to the service as a polite client makes them: never closer than a set spacing, waiting
// out the rate limit the service announces, and backing off after transient failures.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "service/http_client.h"

namespace tarnwick::watch {

using Seconds = std::chrono::duration<double>;

// A length in the clock's own unit, to add to its time points.
inline Clock::TimePoint::duration toClock(Seconds length) {
  return std::chrono::duration_cast<Clock::TimePoint::duration>(length);
}

struct PacingRules {
  Seconds spacing{1.1};  // from the end of one answer to the next request
  Seconds firstBackoff{2};
  Seconds maxBackoff{300};
  int attemptsPerCall = 5;    // transient failures or 429s in a row before a call gives up
  Seconds unknownReset{60};   // a 429 whose reset is missing or past
  Seconds maxRateWait{3600};  // a reset further away than this is not believed
  // A call whose turn is further away than this fails at once rather than wait for it: the
  // watch has other calls to make meanwhile. The hold stays for the calls after it.
  Seconds maxWait{3600};
};

// A transfer's error without the address it names: "Get \"https://x.com/i/api/x?ids=1\": stalled"
// becomes "Get x: stalled".
std::string withoutAddress(std::string_view message, std::string_view url);

// Seconds since 1970, as the service's rate-limit reset times are given.
using UnixClock = std::function<double()>;
double systemUnixTime();

// What the pacing tells the user about, once per wait.
struct PacingReports {
  std::function<void(Seconds wait)> rateLimited;
  std::function<void(const std::string& cause, Seconds wait)> retrying;
};

// An HttpClient that sends through `inner` under PacingRules. Every request also asks for the
// rate-limit headers. An answer with x-rate-limit-remaining 0 holds the next call until
// x-rate-limit-reset; a 429 is waited out until then and sent again; a transport failure or a
// 5xx answer is sent again after a growing pause, up to attemptsPerCall tries; the pause stays
// in force for the next call. A wait longer than maxWait fails the call instead. A stop request
// cuts every wait short and fails the call.
class PacedHttpClient final : public HttpClient {
 public:
  PacedHttpClient(HttpClient& inner, Clock& clock, UnixClock unixNow, PacingRules rules,
                  PacingReports reports, std::stop_token stop);

  Result<HttpResponse> send(const HttpRequest& request) override;
  // How long the next call would wait for its turn.
  Seconds waitBeforeNextCall();

 private:
  Clock::TimePoint turn() const;
  // Waits for the spacing and any hold; fails when a stop cut it short or it is too long.
  Status waitForTurn();
  void holdUntilReset(const HttpResponse& answer, bool tooMany);
  void noteTransientFailure(const std::string& cause);

  HttpClient& inner_;
  Clock& clock_;
  UnixClock unixNow_;
  PacingRules rules_;
  PacingReports reports_;
  std::stop_token stop_;
  std::optional<Clock::TimePoint> lastAnswer_;
  Clock::TimePoint holdUntil_{};
  bool holdIsRateLimit_ = false;
  Seconds backoff_{0};
};

}  // namespace tarnwick::watch
