/*
 * Builds the address of the service's Space search and runs one search with a user's access token.
 * The HTTP status is judged before the body is decoded, so an error answer is reported by its
 * status and not as a decoding failure.
 */
#include "service/space_search.h"

#include <fmt/format.h>

#include "service/service_requests.h"
#include "service/url.h"

namespace tarnwick {

std::string spaceSearchAddress(const ServiceEndpoints& endpoints, std::string_view query,
                               std::string_view state) {
  // Only the query is escaped, so `state` must be a word that can stand in an address as it is.
  return endpoints.apiAddress(
      fmt::format("/2/spaces/search?query={}&state={}&max_results=20"
                  "&space.fields=state,title,participant_count,started_at,host_ids,creator_id",
                  formEscape(query), state));
}

Result<SearchData> searchSpaces(HttpClient& http, const ServiceEndpoints& endpoints,
                                std::string_view query, std::string_view state,
                                const OAuthToken& token, Console& console) {
  HttpRequest request{.method = "GET", .url = spaceSearchAddress(endpoints, query, state)};
  request.setHeader("Authorization", "Bearer " + token.accessToken);
  request.setHeader("User-Agent", std::string(kMobileUserAgent));
  auto response = http.send(request);
  if (!response) return std::unexpected(response.error());
  // Printed before the status is judged, so a refused search shows its line too.
  console.printf("Search API Status: {}\n", response->status);
  if (response->status == 401 || response->status == 403) {
    return fail("authentication failed, please re-authenticate with --oauth");
  }
  if (response->status != 200) {
    return fail(fmt::format("search API returned status {}", response->status));
  }
  auto decoded = decodeSearchResponse(response->body);
  if (!decoded) return std::unexpected(decoded.error());
  // `decoded` is local, so its data can be moved out instead of copied.
  return std::move(decoded->data);
}

}  // namespace tarnwick
