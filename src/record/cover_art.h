// The host's picture as the recording's cover, stored next to the segment file.
#pragma once

#include <string>

#include "service/http_client.h"
#include "service/records.h"

namespace tarnwick {

// Fetches the picture of `space`'s creator to the cover file that belongs to `segmentsPath`
// in `cwd`. Returns its path, or "" when the Space has no picture or it could not be fetched
// (then a warning is printed and the recording goes on without a cover).
std::string fetchCoverArt(HttpClient& client, const SpaceMetadata& space, const std::string& cwd,
                          const std::string& segmentsPath);

// Removes a cover file fetched above; nothing for "".
void removeCoverArt(const std::string& coverPath);

}  // namespace tarnwick
