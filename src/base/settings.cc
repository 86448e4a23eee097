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

std::optional<int> parseSegmentConcurrency(std::string_view text) {
  int count = 0;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, count);
  if (error != std::errc() || end != last || count < 1 || count > kMaxSegmentConcurrency) {
    return std::nullopt;
  }
  return count;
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
  if (const char* v = env("TARNWICK_SEGMENT_CONCURRENCY")) {
    // Like the pause: a value that does not read as a count in range keeps the default.
    s.segmentConcurrency = parseSegmentConcurrency(v).value_or(s.segmentConcurrency);
  }
}

}  // namespace tarnwick
