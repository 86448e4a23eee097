// Where the user's credentials may go. Cookies, the CSRF token, the guest token and bearer
// tokens belong to the service's web and API hosts (ServiceEndpoints::credentialHosts): they
// travel only over https, only to those hosts and their subdomains (the domain the cookies
// belong to, as a browser would send them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Whether a header of that name carries a credential ("Cookie", "x-csrf-token",
// "X-Guest-Token", "Authorization"; names compare case-blind).
bool isCredentialHeader(std::string_view name);

// Whether a request to `url` may carry credentials: https, and the host is one of `hosts`
// ("host" or "host:port") or a subdomain of one, on its port (443 when none is given).
bool mayCarryCredentials(std::string_view url, const std::vector<std::string>& hosts);

// Scheme, host (lower case) and port of an absolute address, as one comparable text
// ("https://x.com:443"); "" when it cannot be parsed.
std::string originOf(std::string_view url);

}  // namespace tarnwick
