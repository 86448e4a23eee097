// How requests to the service are addressed and authenticated.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "service/endpoints.h"
#include "service/http_client.h"

namespace tarnwick {

inline constexpr std::string_view kMobileUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 14_4_2 like Mac OS X) AppleWebKit/605.1.15";
inline constexpr std::string_view kGuestQueryHash = "ADBlrXqa3wfPRFTBJSvBKa";
inline constexpr std::string_view kCookieQueryHash = "pLVgDTk_uXNGazW9stT6GS";

// Cookie name to value, as a browser holds them for the service.
using CookieTable = std::map<std::string, std::string>;

// Sets "x-csrf-token" (from "ct0") and "Cookie" from `table`; nothing when it is empty.
void addCookies(HttpRequest& request, const CookieTable& table);

// Authorization with the guest bearer token and the mobile User-Agent.
void setServiceHeaders(HttpRequest& request, const ServiceEndpoints& endpoints);

HttpRequest guestTokenRequest(const ServiceEndpoints& endpoints);

// Whom a Space lookup speaks for: each has a query and feature switches of its own.
enum class LookupAs { kGuest, kCookies };
// The AudioSpaceById lookup of `spaceID` for `as`, carrying {"features":..., "variables":...} as
// compact JSON with sorted keys. Not signed yet.
HttpRequest spaceLookupRequest(const ServiceEndpoints& endpoints, LookupAs as,
                               std::string_view spaceID);
// Stream status of a media key (escaped as one path segment). No guest token or cookies yet.
HttpRequest streamStatusRequest(const ServiceEndpoints& endpoints, std::string_view mediaKey);

}  // namespace tarnwick
