// How requests to the service are addressed and authenticated.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "service/endpoints.h"
#include "service/http_client.h"

namespace tarnwick {

struct GraphQLQuery;  // service/graphql_catalogue.h

inline constexpr std::string_view kMobileUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 14_4_2 like Mac OS X) AppleWebKit/605.1.15";

// Cookie name to value, as a browser holds them for the service.
using CookieTable = std::map<std::string, std::string>;

// Sets "x-csrf-token" (from "ct0") and "Cookie" from `table`; nothing when it is empty.
void addCookies(HttpRequest& request, const CookieTable& table);

// Authorization with the guest bearer token and the mobile User-Agent.
void setServiceHeaders(HttpRequest& request, const ServiceEndpoints& endpoints);

HttpRequest guestTokenRequest(const ServiceEndpoints& endpoints);
// The AudioSpaceById lookup of `spaceID` with the id and feature switches of `query`.
HttpRequest spaceLookupRequest(const ServiceEndpoints& endpoints, const GraphQLQuery& query,
                               std::string_view spaceID);
// Stream status of a media key (escaped as one path segment). No guest token or cookies yet.
HttpRequest streamStatusRequest(const ServiceEndpoints& endpoints, std::string_view mediaKey);

}  // namespace tarnwick
