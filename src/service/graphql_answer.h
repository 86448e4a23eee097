// How the service says that a GraphQL query it was sent is out of date: an id it no longer knows
// (HTTP 404, usually with an empty body, or 400 with the error "Query: Unspecified"), or feature
// switches it now requires (400 with error code 336, "The following features cannot be null:
// a, b").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/http_client.h"

namespace tarnwick {

struct StaleQuery {
  long status = 0;
  // True for code 336: the id is known, the switches are not enough.
  bool switchesRequired = false;
  // What the service said, cut short: "Query: Unspecified", the code 336 message, or "".
  std::string said;
  // The switches a code 336 answer names (only names a switch may have, at most a few dozen;
  // none when it names none that can be read).
  std::vector<std::string> missingSwitches;
};

// The staleness `answer` reports, or nothing for any other answer.
std::optional<StaleQuery> staleQueryOf(const HttpResponse& answer);

// "the service answered the AudioSpaceById query with HTTP 404: its query id is out of date".
std::string describeStale(std::string_view operation, const StaleQuery& stale);

// A query id: 10 to 64 letters, digits, "_" or "-".
bool isQueryId(std::string_view id);
// A feature switch name: 1 to 128 lower-case letters, digits or "_".
bool isFeatureSwitchName(std::string_view name);

}  // namespace tarnwick
