/*
 * Fills the settings from environment variables and turns them into the option structs that the
 * transfer, recording and catalogue code take. Number variables pass through a strict parser with
 * a range, and a rejected value leaves the setting alone and adds a warning. Warnings are
 * collected rather than printed, since loading has no console; the record command prints them when
 * it starts. The option structs are built from the current fields at each call, so the environment
 * has to be loaded before they are asked for.
 */
#include "app/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

namespace tarnwick {
namespace {

// The pause must stay a real, sane length: a huge one breaks the sleep that takes it, a tiny one
// floods the service.
constexpr double kMinPollIntervalSec = 0.05;
constexpr double kMaxPollIntervalSec = 3600;

// Unlike std::isdigit, this ignores the locale and is defined for negative char values, as bytes
// outside ASCII may be.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `text` read whole as a number from `least` to `most`, else nothing.
template <typename Number>
std::optional<Number> numberInRange(std::string_view text, Number least, Number most) {
  Number number{};
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, number);
  // Overflow arrives as an error code, so 99999999999 read as an int gives nothing instead of a
  // wrapped value. Both limits are themselves allowed.
  if (error != std::errc() || end != last || number < least || number > most) {
    return std::nullopt;
  }
  return number;
}

// Takes the number the variable holds, or says why not and keeps the default.
template <typename Number>
void takeNumber(const EnvironmentLookup& lookup, const char* name, Number& setting,
                const std::function<std::optional<Number>(std::string_view)>& parse,
                std::string_view wanted, std::vector<std::string>& warnings) {
  const std::optional<std::string> value = lookup(name);
  if (!value) return;
  if (const std::optional<Number> number = parse(*value)) {
    setting = *number;
    return;
  }
  // The setting has not been touched at this point, so the warning shows the value that stays in
  // force.
  warnings.push_back(fmt::format("{} is not {}; using {}", name, wanted, setting));
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset: the default stays and no warning is given.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<int> parseWholeNumber(std::string_view text, int least, int most) {
  // all_of is true for empty text, hence the separate test. Digits only also rules out a minus
  // sign, which from_chars would take; leading zeros pass, so "007" is 7.
  if (text.empty() || !std::ranges::all_of(text, isDigit)) return std::nullopt;
  return numberInRange(text, least, most);
}

std::optional<double> parseDecimal(std::string_view text, double least, double most) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Digits are needed on both sides of a point: "2" and "0.5" pass, while ".5", "5." and "1.2.3"
  // (its fraction is "2.3") do not. This also keeps out "1e3", "inf" and "nan", which from_chars
  // reads as doubles; a NaN would slip through the range test, as its comparisons are false.
  const bool plain = !whole.empty() && std::ranges::all_of(whole, isDigit) &&
                     (point == std::string_view::npos ||
                      (!fraction.empty() && std::ranges::all_of(fraction, isDigit)));
  if (!plain) return std::nullopt;
  return numberInRange(text, least, most);
}

TransferPolicy Settings::transferPolicy() const {
  // Worked out from the endpoints at the time of the call, so a host override must already be in
  // place.
  return TransferPolicy{.credentialHosts = endpoints.credentialHosts(),
                        .caBundle = caBundle,
                        .stallLimit = std::chrono::seconds(stallLimitSec)};
}

RecordingOptions Settings::recordingOptions() const {
  return RecordingOptions{.replayWaitSec = replayWaitSec,
                          .withChat = withChat,
                          .fromStart = fromStart,
                          .pollInterval = std::chrono::duration<double>(pollIntervalSec),
                          .segmentConcurrency = static_cast<std::size_t>(segmentConcurrency),
                          .caBundle = caBundle,
                          .verbose = verbose};
}

CatalogueSettings Settings::graphQLCatalogueSettings() const {
  return CatalogueSettings{
      .cacheFile = graphQLCacheFile, .queryIds = queryIds, .endpoints = endpoints};
}

void loadEnvironmentSettings(Settings& s, const EnvironmentLookup& lookup) {
  if (auto v = lookup("TARNWICK_WEB_HOST")) s.endpoints.webHost = *v;
  if (auto v = lookup("TARNWICK_API_HOST")) s.endpoints.apiHost = *v;
  if (auto v = lookup("TARNWICK_CHAT_ACCESS_HOST")) s.endpoints.chatAccessHost = *v;
  if (auto v = lookup("TARNWICK_STATIC_HOST")) s.endpoints.staticHost = *v;
  for (GraphQLOperation operation : kGraphQLOperations) {
    const std::string name = queryIdVariable(operation);
    const std::optional<std::string> id = lookup(name.c_str());
    if (!id) continue;
    // A malformed id is left out of the map and only warned about, so one bad variable does not
    // disturb the other operations.
    if (isQueryId(*id)) {
      s.queryIds.insert_or_assign(std::string(operationName(operation)), *id);
    } else {
      s.environmentWarnings.push_back(
          fmt::format("{} is not a query id (10 to 64 letters, digits, \"_\" or \"-\"); "
                      "using the built-in or learned one",
                      name));
    }
  }
  if (auto v = lookup("TARNWICK_GUEST_BEARER_TOKEN")) s.endpoints.guestBearerToken = *v;
  // CURL_CA_BUNDLE wins; SSL_CERT_FILE is looked up only when the first is unset.
  if (auto v = lookup("CURL_CA_BUNDLE")) {
    s.caBundle = *v;
  } else if (auto w = lookup("SSL_CERT_FILE")) {
    s.caBundle = *w;
  }
  std::vector<std::string>& warnings = s.environmentWarnings;
  // The number type is spelled out because it cannot be deduced from a lambda passed as a
  // std::function.
  takeNumber<double>(
      lookup, "TARNWICK_POLL_INTERVAL", s.pollIntervalSec,
      [](std::string_view text) {
        return parseDecimal(text, kMinPollIntervalSec, kMaxPollIntervalSec);
      },
      "a number of seconds from 0.05 to 3600", warnings);
  takeNumber<int>(
      lookup, "TARNWICK_SEGMENT_CONCURRENCY", s.segmentConcurrency,
      [](std::string_view text) { return parseWholeNumber(text, 1, kMaxSegmentConcurrency); },
      "a whole number from 1 to 64", warnings);
  takeNumber<int>(
      lookup, "TARNWICK_STALL_LIMIT", s.stallLimitSec,
      [](std::string_view text) { return parseWholeNumber(text, 1, kMaxStallLimitSec); },
      "a whole number of seconds from 1 to 3600", warnings);
  takeNumber<double>(
      lookup, "TARNWICK_WATCH_SPEEDUP", s.watchSpeedup,
      [](std::string_view text) { return parseDecimal(text, 1, kMaxWatchSpeedup); },
      "a number from 1 to 10000", warnings);
  // Faster polls are for a stand-in of the service, never for the real one.
  const ServiceEndpoints real;
  // Runs after the hosts and the speedup have been read, as it compares both. A different web or
  // API host is enough to keep the speedup; a variable that merely repeats the default host still
  // counts as the real service.
  if (s.watchSpeedup != 1 && s.endpoints.webHost == real.webHost &&
      s.endpoints.apiHost == real.apiHost) {
    s.watchSpeedup = 1;
    warnings.push_back(
        "TARNWICK_WATCH_SPEEDUP is only for a stand-in of the service (with TARNWICK_WEB_HOST "
        "or TARNWICK_API_HOST set); ignored");
  }
}

}  // namespace tarnwick
