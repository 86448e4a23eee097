/*
 * Searches for Spaces and prints what it finds. listSpaces first obtains a token, by a new sign-in
 * or from storage, then searches with it and prints one block per Space. Each step that fails
 * prints its own message, so callers get just a bool. The setup can replace the sign-in, the
 * stored token and the HTTP client; whatever it leaves empty falls back to the real one.
 */
#include "cli/list_command.h"

#include <memory>

#include "base/console.h"
#include "service/service_requests.h"
#include "service/sign_in.h"
#include "service/space_search.h"

namespace tarnwick {
namespace {

constexpr std::string_view kStopIcon = "\u23F9\uFE0F";
constexpr std::string_view kAlarmIcon = "\u23F0";
constexpr std::string_view kRadioIcon = "\U0001F4FB";

Result<OAuthToken> obtainToken(const Settings& settings, const ListSetup& setup) {
  // Both the option and a client ID are needed for a new sign-in; with either one lacking, the
  // stored token is tried.
  if (settings.useOAuth && !settings.clientID.empty()) {
    auto token = setup.signIn ? setup.signIn(settings.clientID) : startOAuthFlow(settings.clientID);
    if (!token) console::printf("[-] OAuth failed: {}\n", token.error().message());
    return token;
  }
  auto stored = setup.storedToken ? setup.storedToken() : getStoredToken();
  if (!stored) {
    console::printf("[-] Cannot use the stored OAuth token: {}\n", stored.error().message());
    console::line("    Use --oauth --client-id to authenticate again.");
    return std::unexpected(stored.error());
  }
  // The outer result reports a failed read, the inner optional whether a token exists, so the two
  // cases get different advice.
  if (!*stored) {
    console::line("[-] No OAuth token found. Use --oauth --client-id to authenticate.");
    console::line("    Or use cookies (-c) to download specific Spaces.");
    return fail("no OAuth token found");
  }
  return std::move(**stored);
}

void printSpace(const SpaceMetadata& space, bool listForm) {
  console::printf("{} {}\n", stateIcon(space.state, listForm),
                  space.title.empty() ? "(no title)" : space.title);
  console::printf("   State: {} | Participants: {}\n", space.state, space.participantCount);
  console::printf("   URL: {}\n\n", webAddress("/i/spaces/" + getSpaceIDFromMetadata(space)));
}

}  // namespace

// Lower-case states are recognised only for listForm results. Without it "ended" gets the radio
// icon, as does any state not named here.
std::string_view stateIcon(std::string_view state, bool listForm) {
  if (state == "Ended" || (listForm && state == "ended")) return kStopIcon;
  if (state == "Scheduled" || (listForm && state == "scheduled")) return kAlarmIcon;
  return kRadioIcon;
}

std::string getSpaceIDFromMetadata(const SpaceMetadata& metadata) {
  return metadata.mediaKey.empty() ? "unknown" : metadata.mediaKey;
}

bool listSpaces(const Settings& settings, const ListSetup& setup) {
  const std::string state = settings.listLive ? "live" : "all";
  console::printf("[*] Searching for Spaces (state: {}, query: {})\n", state, settings.listQuery);
  auto token = obtainToken(settings, setup);
  // Quiet because obtainToken has already printed the reason.
  if (!token) return false;

  // Owns a client only when the setup brings none. It has to live as long as the reference below,
  // which may point into it.
  std::unique_ptr<HttpClient> ownClient = setup.http ? nullptr : makeHttpClient();
  HttpClient& http = setup.http ? *setup.http : *ownClient;
  auto found = searchSpaces(http, settings.listQuery, state, *token);
  if (!found) {
    console::printf("[-] Error searching spaces: {}\n", found.error().message());
    return false;
  }
  if (found->audioSpaces.empty()) {
    console::line("[*] No spaces found");
    // Finding nothing is a success, so the command does not report failure.
    return true;
  }
  console::printf("\n[+] Found {} Space(s):\n\n", found->audioSpaces.size());
  for (const AudioSpace& space : found->audioSpaces) printSpace(space.metadata, found->listForm);
  return true;
}

CommandOutcome runListCommand() {
  return listSpaces(settings(), {}) ? CommandOutcome::kSucceeded : CommandOutcome::kFailed;
}

}  // namespace tarnwick
