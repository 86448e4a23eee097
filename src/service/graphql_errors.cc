/*
 * Prints the errors of an answer to the console while holding back repeats and floods. One lock
 * covers a whole call of note(), so threads that share the object share one memory of what was
 * said.
 */
#include "service/graphql_errors.h"

#include "base/outside_text.h"
#include "base/text.h"
#include "base/utf8.h"

namespace tarnwick {
namespace {

constexpr std::string_view kDependencyUnspecified = "dependency: unspecified";
// An error message is a sentence; anything longer is cut on the line that shows it.
constexpr std::size_t kMessageShownBytes = 300;

}  // namespace

bool isDependencyUnspecified(std::string_view message) {
  return asciiLowerCase(trim(message)) == kDependencyUnspecified;
}

void GraphQLErrorNotes::note(std::string_view operation, const std::vector<GraphQLError>& errors) {
  std::lock_guard lock(mutex_);
  std::size_t shown = 0;
  for (const GraphQLError& error : errors) {
    // Stops before remembering, so a new message left out by the limit of three can still be shown
    // by a later answer.
    if (shown == kGraphQLErrorsShownPerAnswer || said_.size() == kGraphQLErrorsRemembered) return;
    const std::string message(utf8::prefix(error.message, kMessageShownBytes * 4));
    if (said_.contains(message)) continue;
    // Remembered even if not printed: a hidden routine message takes one of the 64 places but none
    // of the three lines.
    said_.insert(message);
    const bool routine = isDependencyUnspecified(message);
    if (routine && !verbose_) continue;
    ++shown;
    console_.printf(
        "{} The service's {} answer also says: {}\n", routine ? "[*]" : "[!]", operation,
        shortenedForTerminal(message.empty() ? "(no message)" : message, kMessageShownBytes));
  }
}

}  // namespace tarnwick
