// Playlist bodies and addresses come from the network.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/hls_playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto playlist = tarnwick::readPlaylist(body);
  // The same bytes serve as the playlist's address too, so the segments are read against a base as
  // arbitrary as the body.
  const std::string base = tarnwick::playlistBaseURL(body);
  if (playlist) (void)tarnwick::mediaSegments(*playlist, base);
  return 0;
}
