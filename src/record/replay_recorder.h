// Downloading a Space's replay from its media playlist into the finished audio file.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "service/http_client.h"
#include "service/records.h"

namespace tarnwick {

// How often a failed segment is fetched before it counts as missing, and the first pause
// between tries (each later pause is twice the one before).
struct RetryPolicy {
  int attempts = 3;
  std::chrono::milliseconds firstPause{500};
};

// Fetches the playlist, every segment in order (without ID3 tags) into a temporary file in the
// working directory, the host's picture as cover, and has ffmpeg write `output`. `metadata`
// may be null: then there are no tags and no cover. Temporary files are gone on return.
Status downloadReplay(HttpClient& client, const std::string& m3u8URL, const std::string& output,
                      const AudioSpace* metadata, const RetryPolicy& retry = {});

}  // namespace tarnwick
