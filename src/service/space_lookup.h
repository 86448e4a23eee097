// From a Space's web address to its ID, and from the ID to its playlist and record.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "service/http_client.h"
#include "service/records.h"

namespace tarnwick {

// The Space ID in an address's decoded path: the element after "spaces" when there is one,
// else the last element (a trailing "/" ignored, so a bare ID is itself). Fails when that is
// empty, so nothing is looked up for an address without an ID.
Result<std::string> getSpaceID(std::string_view spaceURL);

Result<std::string> getGuestToken(HttpClient& client);

struct SpaceInfo {
  std::string playlistURL;
  AudioSpace space;
  std::string mode;  // "live" or "replay"
};

// Looks the Space up (as a guest, or with the cookie table when it is loaded), printing the
// lookup's status lines, and finds its playlist address.
Result<SpaceInfo> getSpaceInfo(HttpClient& client, std::string_view spaceID);

}  // namespace tarnwick
