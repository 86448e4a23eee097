// The host's picture as the recording's cover, stored next to the segment file.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/console.h"
#include "record/temp_file.h"
#include "record/work_files.h"
#include "service/http_client.h"
#include "service/records.h"

namespace tarnwick {

// Fetches the picture of `space`'s creator into the cover file that belongs to `segmentsPath` in
// `workDir` (a new file, registered in `files`, gone with the returned value). Nothing when the
// Space has no picture or it could not be had: then a warning goes to `console` and the recording
// goes on without a cover. `timeLimit` (0: the media fetch limit) bounds the fetch.
std::optional<TempFile> fetchCoverArt(
    HttpClient& client, const SpaceMetadata& space, const std::string& workDir,
    const std::string& segmentsPath, WorkFiles& files, Console& console,
    std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));

}  // namespace tarnwick
