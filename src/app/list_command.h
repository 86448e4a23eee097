// The `list` command's run operation: searching the service for Spaces and printing them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_outcome.h"
#include "app/settings.h"
#include "base/console.h"
#include "base/error.h"
#include "service/http_client.h"
#include "service/records.h"
#include "service/token_store.h"

namespace tarnwick {

// What the list command reaches outside the process; the defaults are the real ones.
struct ListSetup {
  std::function<Result<OAuthToken>(const std::string&)> signIn;    // null: the browser sign-in
  std::function<Result<std::optional<OAuthToken>>()> storedToken;  // null: the token file
};

// Signs in (with --oauth and a client ID) or takes the stored token, searches over `http` and
// prints one block per Space on `console`. Returns false when it reported a failure.
bool listSpaces(const Settings& settings, HttpClient& http, const ListSetup& setup,
                Console& console);
// listSpaces with the real sign-in, token file and client.
CommandOutcome runListCommand(const Settings& settings, Console& console);

// The symbol before a Space's title.
std::string_view stateIcon(SpaceState state);

// The key of the Space's address: its media key, or "unknown" when it has none.
std::string getSpaceIDFromMetadata(const SpaceMetadata& metadata);

}  // namespace tarnwick
