// Errors the service's GraphQL answers carry beside data that is whole enough to use: since early
// 2026 nearly every answer carries "Dependency: Unspecified" about some field nobody asked for.
// They are worth a line, once, and never a failed recording.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "service/records.h"

namespace tarnwick {

// At most this many lines for one answer, and this many messages remembered in a run.
inline constexpr std::size_t kGraphQLErrorsShownPerAnswer = 3;
inline constexpr std::size_t kGraphQLErrorsRemembered = 64;

// "Dependency: Unspecified" in any case: the service's note about a field it could not fill.
bool isDependencyUnspecified(std::string_view message);

// Says the errors beside data on the console, each message once in the run (safe from every
// thread): "[!] The service's AudioSpaceById answer also says: <message>", escaped and cut
// short. "Dependency: Unspecified" only with `verbose`, as "[*] ".
class GraphQLErrorNotes {
 public:
  GraphQLErrorNotes(Console& console, bool verbose) : console_(console), verbose_(verbose) {}

  void note(std::string_view operation, const std::vector<GraphQLError>& errors);

 private:
  Console& console_;
  const bool verbose_;
  std::mutex mutex_;
  std::set<std::string, std::less<>> said_;
};

}  // namespace tarnwick
