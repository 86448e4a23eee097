// From a Space's web address to its ID, and from the ID to its playlist and record.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/console.h"
#include "base/error.h"
#include "service/credentials.h"
#include "service/endpoints.h"
#include "service/graphql_catalogue.h"
#include "service/graphql_errors.h"
#include "service/http_client.h"
#include "service/records.h"

namespace tarnwick {

// The Space ID in an address's decoded path: the element after "spaces" when there is one,
// else the last element (a trailing "/" ignored, so a bare ID is itself). Fails when that is
// empty, so nothing is looked up for an address without an ID.
Result<std::string> getSpaceID(std::string_view spaceURL);

// How a Space is to be recorded: live while it runs, or from its replay.
enum class LookupMode { kLive, kReplay };

struct SpaceInfo {
  std::string playlistURL;
  AudioSpace space;
  LookupMode mode = LookupMode::kLive;
};

// Looks the Space up with `credentials` (the user's cookies, or as a guest) and the query that
// `catalogue` gives, printing the lookup's status lines on `console`, and finds its playlist
// address. A query the service calls out of date is learned anew and asked once more. An answer
// that describes the Space is used whatever its "errors" say (they go to `errorNotes`); one that
// does not fails with its first error.
Result<SpaceInfo> getSpaceInfo(HttpClient& client, std::string_view spaceID,
                               const ServiceEndpoints& endpoints, Credentials& credentials,
                               Clock& clock, GraphQLCatalogue& catalogue, Console& console,
                               GraphQLErrorNotes& errorNotes);

}  // namespace tarnwick
