// The host's picture as the recording's cover, stored next to the segment file.
#pragma once

#include <chrono>
#include <string>

#include "service/http_client.h"
#include "service/records.h"

namespace tarnwick {

// Fetches the picture of `space`'s creator to the cover file that belongs to `segmentsPath`
// in `cwd`. Returns its path, or "" when the Space has no picture or it could not be fetched
// (then a warning is printed and the recording goes on without a cover). `timeLimit` (0: none)
// bounds the fetch. Until removeCoverArt(), an interrupt removes the file.
std::string fetchCoverArt(HttpClient& client, const SpaceMetadata& space, const std::string& cwd,
                          const std::string& segmentsPath,
                          std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));

// Removes a cover file fetched above; nothing for "".
void removeCoverArt(const std::string& coverPath);

}  // namespace tarnwick
