#include "service/credentials.h"

#include "base/console.h"
#include "service/space_lookup.h"

namespace tarnwick {

Status Credentials::ready(HttpClient& client, const ServiceEndpoints& endpoints, Clock& clock) {
  if (usesCookies() || guestToken_) return {};
  auto token = getGuestToken(client, endpoints);
  if (!token) return std::unexpected(token.error());
  guestToken_ = std::move(*token);
  tokenFetched_ = clock.now();
  return {};
}

Status Credentials::sign(HttpRequest& request, HttpClient& client,
                         const ServiceEndpoints& endpoints, Clock& clock) {
  if (usesCookies()) {
    addCookies(request, cookies_);
    return {};
  }
  const bool hadToken = guestToken_.has_value();
  if (auto gotToken = ready(client, endpoints, clock); !gotToken) return gotToken;
  if (hadToken && (tokenRefused_ || clock.now() - tokenFetched_ > kGuestTokenLifetime)) {
    renewGuestToken(client, endpoints, clock);
  }
  request.setHeader("X-Guest-Token", *guestToken_);
  return {};
}

void Credentials::renewGuestToken(HttpClient& client, const ServiceEndpoints& endpoints,
                                  Clock& clock) {
  console::line("[+] Refreshing guest token...");
  auto token = getGuestToken(client, endpoints);
  if (!token) {
    // The old token goes on meanwhile; the next request tries again.
    console::printf("[!] Failed to refresh guest token: {}\n", token.error().message());
    return;
  }
  guestToken_ = std::move(*token);
  tokenFetched_ = clock.now();
  tokenRefused_ = false;
  console::line("[+] Guest token refreshed");
}

}  // namespace tarnwick
