/*
 * Tells an answer to an outdated GraphQL query from other failures, and words it for the user.
 * staleQueryOf decides by the HTTP status first and reads the body only for a 400, where the first
 * error that fits settles the result. Whatever is taken from the body is bounded in number and
 * length, and switch names must pass isFeatureSwitchName before they are kept.
 */
#include "service/graphql_answer.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json_reader.h"
#include "base/text.h"
#include "base/utf8.h"

namespace tarnwick {
namespace {

using Json = nlohmann::json;

constexpr int kFeaturesRequiredCode = 336;
constexpr std::string_view kFeaturesRequiredLead = "cannot be null:";
constexpr std::string_view kUnknownQueryLead = "Query: ";
constexpr std::size_t kSaidMaxBytes = 200;
constexpr std::size_t kMaxErrorsRead = 20;
constexpr std::size_t kMaxMissingSwitches = 64;
constexpr std::size_t kQueryIdMinLength = 10;
constexpr std::size_t kQueryIdMaxLength = 64;
constexpr std::size_t kSwitchNameMaxLength = 128;

bool isLowerOrDigitOrUnderscore(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The switch names after "cannot be null:", separated by commas.
std::vector<std::string> switchesNamedIn(std::string_view message) {
  std::vector<std::string> names;
  const std::size_t lead = message.find(kFeaturesRequiredLead);
  if (lead == std::string_view::npos) return names;
  std::string_view rest = message.substr(lead + kFeaturesRequiredLead.size());
  // The limit counts the names kept, not the pieces read. Each round cuts one piece off `rest`, so
  // the loop ends even if none is kept.
  while (!rest.empty() && names.size() < kMaxMissingSwitches) {
    const std::size_t comma = rest.find(',');
    // Without a comma, substr takes all that is left, and the next line then empties `rest`. "a,
    // b" gives "a" and, trimmed, "b".
    const std::string_view name = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (isFeatureSwitchName(name) && std::ranges::find(names, name) == names.end()) {
      names.emplace_back(name);
    }
  }
  return names;
}

}  // namespace

bool isQueryId(std::string_view id) {
  return id.size() >= kQueryIdMinLength && id.size() <= kQueryIdMaxLength &&
         std::ranges::all_of(id, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
         });
}

bool isFeatureSwitchName(std::string_view name) {
  return !name.empty() && name.size() <= kSwitchNameMaxLength &&
         std::ranges::all_of(name, isLowerOrDigitOrUnderscore);
}

std::optional<StaleQuery> staleQueryOf(const HttpResponse& answer) {
  // Settled by the status alone, so an empty body or an HTML page counts as well.
  if (answer.status == 404) return StaleQuery{.status = 404};
  if (answer.status != 400) return std::nullopt;
  auto document = parseJson(answer.body);
  if (!document || !document->root.is_object()) return std::nullopt;
  const auto errors = document->root.find("errors");
  if (errors == document->root.end() || !errors->is_array()) return std::nullopt;
  std::size_t read = 0;
  for (const Json& error : *errors) {
    // Entries that are skipped below count too, so a long list of useless ones is not read to its
    // end.
    if (++read > kMaxErrorsRead) break;
    if (!error.is_object()) continue;
    const auto message = error.find("message");
    if (message == error.end() || !message->is_string()) continue;
    const std::string& text = message->get_ref<const std::string&>();
    const auto code = error.find("code");
    // The code must be a JSON integer: the string "336" does not count.
    const bool featuresRequired = code != error.end() && code->is_number_integer() &&
                                  code->get<std::int64_t>() == kFeaturesRequiredCode;
    // An error of another kind does not end the search, as a later entry may still be the telling
    // one.
    if (!featuresRequired && !text.starts_with(kUnknownQueryLead)) continue;
    StaleQuery stale{.status = 400,
                     .switchesRequired = featuresRequired,
                     .said = std::string(utf8::prefix(text, kSaidMaxBytes))};
    // Read from the full text, not from `said`, where the cut at 200 bytes could lose or shorten
    // names.
    if (featuresRequired) stale.missingSwitches = switchesNamedIn(text);
    return stale;
  }
  return std::nullopt;
}

std::string describeStale(std::string_view operation, const StaleQuery& stale) {
  // An empty text drops the brackets and quotes as well, as after a 404.
  const std::string said = stale.said.empty() ? "" : fmt::format(" (\"{}\")", stale.said);
  return fmt::format("the service answered the {} query with HTTP {}{}: {}", operation,
                     stale.status, said,
                     stale.switchesRequired ? "it needs feature switches the request lacked"
                                            : "its query id is out of date");
}

}  // namespace tarnwick
