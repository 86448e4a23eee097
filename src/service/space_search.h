// The service's public Space search, which needs a user token.
#pragma once

#include <string>
#include <string_view>

#include "base/console.h"
#include "base/error.h"
#include "service/endpoints.h"
#include "service/http_client.h"
#include "service/records.h"
#include "service/token_store.h"

namespace tarnwick {

// https://apiHost/2/spaces/search with the query form-encoded and the state as given.
std::string spaceSearchAddress(const ServiceEndpoints& endpoints, std::string_view query,
                               std::string_view state);

// Searches with the token's access token and prints the answer's status line on `console`. A
// refused token (401, 403), another status than 200 or an answer that does not decode is an
// error.
Result<SearchData> searchSpaces(HttpClient& http, const ServiceEndpoints& endpoints,
                                std::string_view query, std::string_view state,
                                const OAuthToken& token, Console& console);

}  // namespace tarnwick
