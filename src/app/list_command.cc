/*
 * Searches the service for Spaces and prints them, in the order token, search, blocks. Each step
 * that fails has its reason printed before the operation returns, so the caller needs just a yes
 * or no, which becomes the command's outcome. The sign-in and the stored token can be replaced
 * through the setup, and the HTTP client is passed in, so the path from settings to printed text
 * can run without a browser or network.
 */
#include "app/list_command.h"

#include <algorithm>
#include <memory>

#include "base/utf8.h"
#include "service/service_requests.h"
#include "service/sign_in.h"
#include "service/space_search.h"

namespace tarnwick {
namespace {

// A hostile or broken search answer must not flood the terminal: at most this many Spaces are
// printed, and each text of one is cut at about this many bytes.
constexpr std::size_t kMaxSpacesShown = 1000;
constexpr std::size_t kMaxFieldBytes = 1024;

// U+FE0F after the symbol asks the terminal for its emoji form.
constexpr std::string_view kStopIcon = "\u23F9\uFE0F";
constexpr std::string_view kAlarmIcon = "\u23F0";
constexpr std::string_view kRadioIcon = "\U0001F4FB";

Result<OAuthToken> obtainToken(const Settings& settings, HttpClient& http, const ListSetup& setup,
                               Console& console) {
  // Both are needed to sign in; `--oauth` with an empty client ID falls through to the stored
  // token.
  if (settings.useOAuth && !settings.clientID.empty()) {
    auto token = setup.signIn
                     ? setup.signIn(settings.clientID)
                     : startOAuthFlow(settings.clientID, http, settings.endpoints, console);
    if (!token) console.printf("[-] OAuth failed: {}\n", token.error().message());
    return token;
  }
  // Two layers to tell apart: an error means the token cannot be used, an empty optional that
  // there is none, and the user gets different advice for each.
  auto stored = setup.storedToken ? setup.storedToken() : getStoredToken();
  if (!stored) {
    console.printf("[-] Cannot use the stored OAuth token: {}\n", stored.error().message());
    console.line("    Use --oauth --client-id to authenticate again.");
    return std::unexpected(stored.error());
  }
  if (!*stored) {
    console.line("[-] No OAuth token found. Use --oauth --client-id to authenticate.");
    console.line("    Or use cookies (-c) to download specific Spaces.");
    return fail("no OAuth token found");
  }
  return std::move(**stored);
}

// `text`, or its start of about kMaxFieldBytes cut on a character boundary and ended by "…".
std::string shortened(std::string_view text) {
  if (text.size() <= kMaxFieldBytes) return std::string(text);
  // The mark comes on top of the limit: 1,800 bytes of three-byte characters are cut to 1,023, the
  // last whole character within 1,024, and end up as 1,026.
  return std::string(utf8::prefix(text, kMaxFieldBytes)) + "\u2026";
}

void printSpace(const FoundSpace& found, const ServiceEndpoints& endpoints, Console& console) {
  const SpaceMetadata& space = found.metadata;
  console.printf("{} {}\n", stateIcon(found.state),
                 space.title.empty() ? "(no title)" : shortened(space.title));
  console.printf("   State: {} | Participants: {}\n", shortened(space.state),
                 space.participantCount);
  // The key comes from the service too, so it is cut like the other texts.
  console.printf("   URL: {}\n\n",
                 endpoints.webAddress("/i/spaces/" + shortened(getSpaceIDFromMetadata(space))));
}

}  // namespace

std::string_view stateIcon(SpaceState state) {
  if (state == SpaceState::kEnded) return kStopIcon;
  if (state == SpaceState::kScheduled) return kAlarmIcon;
  return kRadioIcon;
}

std::string getSpaceIDFromMetadata(const SpaceMetadata& metadata) {
  return metadata.mediaKey.empty() ? "unknown" : metadata.mediaKey;
}

bool listSpaces(const Settings& settings, HttpClient& http, const ListSetup& setup,
                Console& console) {
  const std::string state = settings.listLive ? "live" : "all";
  // Printed before the token is looked for, so the searching line appears even when that fails.
  console.printf("[*] Searching for Spaces (state: {}, query: {})\n", state, settings.listQuery);
  auto token = obtainToken(settings, http, setup, console);
  if (!token) return false;

  auto found = searchSpaces(http, settings.endpoints, settings.listQuery, state, *token, console);
  if (!found) {
    console.printf("[-] Error searching spaces: {}\n", found.error().message());
    return false;
  }
  // Finding nothing is a success, so the exit status stays 0.
  if (found->spaces.empty()) {
    console.line("[*] No spaces found");
    return true;
  }
  const std::size_t count = found->spaces.size();
  console.printf("\n[+] Found {} Space(s):\n\n", count);
  for (std::size_t i = 0; i < std::min(count, kMaxSpacesShown); ++i) {
    printSpace(found->spaces[i], settings.endpoints, console);
  }
  if (count > kMaxSpacesShown) {
    console.printf("[*] {} more not shown: only the first {} are listed\n", count - kMaxSpacesShown,
                   kMaxSpacesShown);
  }
  return true;
}

CommandOutcome runListCommand(const Settings& settings, Console& console) {
  for (const std::string& warning : settings.environmentWarnings) {
    console.printf("[!] {}\n", warning);
  }
  auto http = makeHttpClient(settings.transferPolicy());
  // The empty setup leaves both functions null, which selects the real sign-in and token file.
  return listSpaces(settings, *http, {}, console) ? CommandOutcome::kSucceeded
                                                  : CommandOutcome::kFailed;
}

}  // namespace tarnwick
