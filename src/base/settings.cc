#include "base/settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tarnwick {
namespace {

// The pause must stay a real, sane length: an infinite or huge one breaks the sleep that takes
// it, a tiny one floods the service.
constexpr double kMinPollIntervalSec = 0.05;
constexpr double kMaxPollIntervalSec = 3600;

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::optional<int> parseWholeNumber(std::string_view text, int least, int most) {
  int number = 0;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, number);
  if (error != std::errc() || end != last || number < least || number > most) {
    return std::nullopt;
  }
  return number;
}

Settings& mutableSettings() {
  static Settings instance;
  return instance;
}

void loadEnvironmentSettings(Settings& s) {
  if (const char* v = env("TARNWICK_WEB_HOST")) s.webHost = v;
  if (const char* v = env("TARNWICK_API_HOST")) s.apiHost = v;
  if (const char* v = env("TARNWICK_CHAT_ACCESS_HOST")) s.chatAccessHost = v;
  if (const char* v = env("TARNWICK_GUEST_BEARER_TOKEN")) s.guestBearerToken = v;
  if (const char* v = env("CURL_CA_BUNDLE")) {
    s.caBundle = v;
  } else if (const char* w = env("SSL_CERT_FILE")) {
    s.caBundle = w;
  }
  if (const char* v = env("TARNWICK_POLL_INTERVAL")) {
    char* end = nullptr;
    double seconds = std::strtod(v, &end);
    // A value that does not read as a number, or lies outside the sane range, keeps the normal
    // pause.
    if (end != v && *end == '\0' && std::isfinite(seconds) && seconds >= kMinPollIntervalSec &&
        seconds <= kMaxPollIntervalSec) {
      s.pollIntervalSec = seconds;
    }
  }
  // Like the pause: a value that does not read as a number in range keeps the default.
  if (const char* v = env("TARNWICK_SEGMENT_CONCURRENCY")) {
    s.segmentConcurrency =
        parseWholeNumber(v, 1, kMaxSegmentConcurrency).value_or(s.segmentConcurrency);
  }
  if (const char* v = env("TARNWICK_STALL_LIMIT")) {
    s.stallLimitSec = parseWholeNumber(v, 1, kMaxStallLimitSec).value_or(s.stallLimitSec);
  }
}

}  // namespace tarnwick
