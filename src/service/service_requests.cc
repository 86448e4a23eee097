/*
 * Builds the requests to the service without sending them. The three request builders differ in
 * address, method and body, and each passes its request through setServiceHeaders for the
 * authorization and User-Agent. Cookies are not part of that: addCookies is a separate step for a
 * caller that has a cookie table.
 */
#include "service/service_requests.h"

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "service/graphql_catalogue.h"
#include "service/url.h"

namespace tarnwick {
namespace {

// {"features":..., "variables":...} as compact JSON with sorted keys.
std::string spaceLookupBody(const nlohmann::json& features, std::string_view spaceID) {
  // A list of pairs that each begin with a string becomes a JSON object in nlohmann::json, and its
  // default object type sorts the keys, so the order written here does not affect the output.
  const nlohmann::json body = {
      {"features", features},
      {"variables",
       {
           {"id", std::string(spaceID)},
           {"isMetatagsQuery", true},
           {"withDownvotePerspective", false},
           // The web client's own lookup asks for the participants too.
           {"withListeners", true},
           {"withReactionsMetadata", false},
           {"withReactionsPerspective", false},
           {"withReplays", true},
           {"withSuperFollowsTweetFields", true},
           {"withSuperFollowsUserFields", true},
       }},
  };
  return toCompactJson(body);
}

}  // namespace

// The table is a sorted map, so the cookies go out by name: auth_token=a and ct0=b give
// "auth_token=a; ct0=b", with b as x-csrf-token too. Without ct0 only the Cookie header is set.
void addCookies(HttpRequest& request, const CookieTable& table) {
  if (table.empty()) return;
  if (auto csrf = table.find("ct0"); csrf != table.end()) {
    request.setHeader("x-csrf-token", csrf->second);
  }
  std::string header;
  for (const auto& [name, value] : table) {
    if (!header.empty()) header += "; ";
    header += name + "=" + value;
  }
  request.setHeader("Cookie", header);
}

void setServiceHeaders(HttpRequest& request, const ServiceEndpoints& endpoints) {
  request.setHeader("Authorization", "Bearer " + endpoints.guestBearerToken);
  request.setHeader("User-Agent", std::string(kMobileUserAgent));
}

HttpRequest guestTokenRequest(const ServiceEndpoints& endpoints) {
  HttpRequest request{.method = "POST", .url = endpoints.apiAddress("/1.1/guest/activate.json")};
  setServiceHeaders(request, endpoints);
  return request;
}

// The query's id goes into the path and its features into the body, so both must come from the
// same GraphQLQuery.
HttpRequest spaceLookupRequest(const ServiceEndpoints& endpoints, const GraphQLQuery& query,
                               std::string_view spaceID) {
  HttpRequest request{.method = "POST",
                      .url = endpoints.webAddress("/i/api/graphql/" + query.id + "/AudioSpaceById"),
                      .body = spaceLookupBody(query.features, spaceID)};
  setServiceHeaders(request, endpoints);
  request.setHeader("Content-Type", "application/json");
  return request;
}

// Names neither method nor body, so the defaults of HttpRequest apply.
HttpRequest streamStatusRequest(const ServiceEndpoints& endpoints, std::string_view mediaKey) {
  HttpRequest request{
      .url = endpoints.apiAddress("/1.1/live_video_stream/status/" + escapePathSegment(mediaKey))};
  setServiceHeaders(request, endpoints);
  return request;
}

}  // namespace tarnwick
