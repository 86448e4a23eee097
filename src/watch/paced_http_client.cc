/*
 * Sends each request through another client in a loop: wait for the turn, send, judge the answer.
 * The turn rests on the time of the last answer and on holdUntil_, which rate limits and failures
 * can push later but never earlier. Both outlive a call, so a call that gives up still delays the
 * next one. Nothing here is locked, so calls on one object must not overlap.
 */
#include "watch/paced_http_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarnwick::watch {
namespace {

constexpr long kTooManyRequests = 429;

bool isTransient(long status) { return status >= 500 && status <= 599; }

// A whole number in a header, or nothing.
std::optional<std::int64_t> headerNumber(const HttpResponse& answer, std::string_view name) {
  // The whole text must be a number: "12 " and "1.5" give nothing, and neither does an empty text.
  const std::string text = answer.header(name);
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

std::string withoutAddress(std::string_view message, std::string_view url) {
  const std::string quoted = "\"" + std::string(url) + "\"";
  const std::size_t at = message.find(quoted);
  if (at == std::string_view::npos) return std::string(message);
  std::string_view path = url.substr(0, url.find('?'));
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return std::string(message.substr(0, at)) + std::string(name) +
         std::string(message.substr(at + quoted.size()));
}

double systemUnixTime() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// `inner` and `clock` are kept by reference and must outlive this object.
PacedHttpClient::PacedHttpClient(HttpClient& inner, Clock& clock, UnixClock unixNow,
                                 PacingRules rules, PacingReports reports, std::stop_token stop)
    : inner_(inner),
      clock_(clock),
      unixNow_(std::move(unixNow)),
      rules_(rules),
      reports_(std::move(reports)),
      stop_(std::move(stop)) {}

// The later limit wins: an answer at 10 s with a spacing of 1.1 s and a hold until 12 s gives 12
// s. Before the first answer the hold alone counts.
Clock::TimePoint PacedHttpClient::turn() const {
  Clock::TimePoint turn = holdUntil_;
  if (lastAnswer_) turn = std::max(turn, *lastAnswer_ + toClock(rules_.spacing));
  return turn;
}

Seconds PacedHttpClient::waitBeforeNextCall() {
  return std::max(Seconds(0), Seconds(turn() - clock_.now()));
}

Status PacedHttpClient::waitForTurn() {
  const auto stopped = [] { return fail("stopped while waiting to call the service"); };
  if (stop_.stop_requested()) return stopped();
  const Clock::TimePoint next = turn(), now = clock_.now();
  // Failing here leaves the hold and its kind untouched, so a later call still waits for it and
  // can still name the right reason.
  if (next - now > toClock(rules_.maxWait)) {
    return fail(fmt::format("{} for {:.0f} s more", holdIsRateLimit_ ? "rate limited" : "held back",
                            std::ceil(Seconds(next - now).count())));
  }
  if (next > now && holdIsRateLimit_ && holdUntil_ > now && reports_.rateLimited) {
    reports_.rateLimited(Seconds(holdUntil_ - now));
  }
  // Cleared because this call now waits the hold out; otherwise a later hold, set by a transient
  // failure, would be reported as a rate limit.
  holdIsRateLimit_ = false;
  if (next > now && !clock_.pause(Seconds(next - now), stop_)) return stopped();
  return {};
}

void PacedHttpClient::holdUntilReset(const HttpResponse& answer, bool tooMany) {
  const std::optional<std::int64_t> reset = headerNumber(answer, "x-rate-limit-reset");
  // A reset that is missing, unreadable or implausibly far away gets the default wait; one
  // already past means the window has turned over, and only a 429 still waits.
  Seconds wait = rules_.unknownReset;
  if (reset) {
    // The reset is Unix time while holds are kept on clock_, so only the difference is carried
    // over. With the default rules at time 1000, a reset of 1030 waits 30 s, one of 5000 is 4000 s
    // away and waits 60 s instead, and one of 990 waits 60 s after a 429.
    const Seconds untilReset(static_cast<double>(*reset) - unixNow_());
    if (untilReset <= Seconds(0) && !tooMany) return;
    if (untilReset > Seconds(0) && untilReset <= rules_.maxRateWait) wait = untilReset;
  }
  holdUntil_ = std::max(holdUntil_, clock_.now() + toClock(wait));
  holdIsRateLimit_ = true;
}

void PacedHttpClient::noteTransientFailure(const std::string& cause) {
  // With the default rules the pauses run 2, 4, 8, 16 s; a fifth failure in a row ends the call
  // but still leaves a hold of 32 s for the next one.
  backoff_ =
      backoff_ == Seconds(0) ? rules_.firstBackoff : std::min(backoff_ * 2, rules_.maxBackoff);
  holdUntil_ = std::max(holdUntil_, clock_.now() + toClock(backoff_));
  if (reports_.retrying) reports_.retrying(cause, backoff_);
}

Result<HttpResponse> PacedHttpClient::send(const HttpRequest& request) {
  HttpRequest asked = request;
  for (const char* name : {"x-rate-limit-limit", "x-rate-limit-remaining", "x-rate-limit-reset"}) {
    if (std::ranges::find(asked.answerHeaders, name) == asked.answerHeaders.end()) {
      asked.answerHeaders.push_back(name);
    }
  }
  // Counts transient failures and 429s together, so a mix of the two also ends at attemptsPerCall.
  int failures = 0;
  while (true) {
    if (Status ready = waitForTurn(); !ready) return std::unexpected(ready.error());
    Result<HttpResponse> answer = inner_.send(asked);
    // Set after a failed transfer too, so that the spacing applies to the next try as well.
    lastAnswer_ = clock_.now();
    // Every line of the watch would carry the whole address, a hundred user ids or a GraphQL
    // query long: the call's name says enough.
    if (!answer) answer = fail(withoutAddress(answer.error().message(), asked.url));
    const bool transient = !answer || isTransient(answer->status);
    if (transient) {
      const std::string cause =
          answer ? "HTTP " + std::to_string(answer->status) : answer.error().message();
      noteTransientFailure(cause);
      if (++failures >= rules_.attemptsPerCall) {
        return answer ? fail("the service kept answering " + cause) : answer;
      }
      continue;
    }
    // Any answer outside 5xx, even a 429, ends the row of failures, so the next one starts again
    // at firstBackoff.
    backoff_ = Seconds(0);
    if (answer->status == kTooManyRequests) {
      holdUntilReset(*answer, true);
      if (++failures >= rules_.attemptsPerCall) return fail("the service kept answering HTTP 429");
      continue;
    }
    // The allowance is used up, but this answer is still returned at once; only the next call
    // waits.
    if (headerNumber(*answer, "x-rate-limit-remaining") == 0) holdUntilReset(*answer, false);
    return answer;
  }
}

}  // namespace tarnwick::watch
