// How requests to the service are addressed and authenticated.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "service/http_client.h"

namespace tarnwick {

inline constexpr std::string_view kMobileUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 14_4_2 like Mac OS X) AppleWebKit/605.1.15";
inline constexpr std::string_view kGuestQueryHash = "ADBlrXqa3wfPRFTBJSvBKa";
inline constexpr std::string_view kCookieQueryHash = "pLVgDTk_uXNGazW9stT6GS";

// Cookie name to value. Non-empty switches every request from guest to cookie authentication.
using CookieTable = std::map<std::string, std::string>;

// The process-wide table: filled once from the cookie file before the first request, then
// only read.
const CookieTable& cookies();
void installCookies(CookieTable table);

// Sets "x-csrf-token" (from "ct0") and "Cookie" from the cookie table; nothing when it is empty.
void addCookies(HttpRequest& request);
void addCookies(HttpRequest& request, const CookieTable& table);

std::string webAddress(std::string_view path);  // https:// + webHost + path
std::string apiAddress(std::string_view path);  // https:// + apiHost + path

// Authorization with the guest bearer token and the mobile User-Agent.
void setServiceHeaders(HttpRequest& request);

HttpRequest guestTokenRequest();
// The AudioSpaceById lookup for `queryHash`, carrying `body` as JSON.
HttpRequest spaceLookupRequest(std::string_view queryHash, std::string body);
// Stream status of a media key (escaped as one path segment). No guest token or cookies yet.
HttpRequest streamStatusRequest(std::string_view mediaKey);

nlohmann::json guestFeatures();
nlohmann::json cookieFeatures();
// The lookup body: {"features":..., "variables":...} as compact JSON with sorted keys.
std::string spaceLookupBody(const nlohmann::json& features, std::string_view spaceID);

}  // namespace tarnwick
