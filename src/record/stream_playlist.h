// The media playlist behind a Space's stream address, whatever form the service gives it in:
// - an address wrapped in an "authorized_status" address is unwrapped (see unwrapStreamAddress);
// - a re-encoding ("/transcode/.../<rendition>/") is read as its original chunks beside it
//   ("/non_transcode/..."), and as the re-encoding only when those answer no playlist, which one
//   line says;
// - a master playlist (a Space with video) is followed to its best variant (see chooseVariant);
//   variants refused on the way are said on one line.
// A reader remembers what it found out for the next poll of the same address, and says each
// thing once.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/console.h"
#include "base/error.h"
#include "record/hls_playlist.h"
#include "record/variant_choice.h"
#include "service/endpoints.h"
#include "service/http_client.h"
#include "service/service_requests.h"

namespace tarnwick {

struct StreamPlaylist {
  std::string address;  // of the media playlist read
  Playlist playlist;    // a media playlist
  // The variant followed, when the stream address gave a master playlist.
  std::optional<ChosenVariant> variant;
};

class StreamPlaylistReader {
 public:
  // Playlists are asked for through `client` with `cookies` (none for the live phase's polls);
  // `console` (none: nothing is said) hears what the reader finds out.
  StreamPlaylistReader(HttpClient& client, CookieTable cookies, ServiceEndpoints endpoints,
                       Console* console)
      : client_(client),
        cookies_(std::move(cookies)),
        endpoints_(std::move(endpoints)),
        console_(console) {}

  // The media playlist of `streamAddress`. Fails with what went wrong: the request's error,
  // "playlist answered with HTTP status N", the reading's error ("Can't detect playlist type"),
  // or "not a media playlist" for a master without a usable variant.
  Result<StreamPlaylist> read(const std::string& streamAddress);

 private:
  Result<Playlist> fetch(const std::string& address);
  // The playlist at `address`, a master followed to its variant.
  Result<StreamPlaylist> readFollowingMaster(const std::string& address);
  void say(const std::string& line);

  HttpClient& client_;
  const CookieTable cookies_;
  const ServiceEndpoints endpoints_;
  Console* const console_;
  // Re-encodings whose original chunks answered a playlist (true), or none (false): read as
  // decided from then on.
  std::map<std::string, bool, std::less<>> originalsFound_;
  // Masters already followed, with the variant chosen.
  std::map<std::string, ChosenVariant, std::less<>> followed_;
  std::set<std::string, std::less<>> said_;
};

// Whether the Space at `streamAddress` has video, as its playlist tells (a master whose chosen
// variant has video); false when that cannot be told. Nothing is said.
bool streamHasVideo(HttpClient& client, const CookieTable& cookies,
                    const ServiceEndpoints& endpoints, const std::string& streamAddress);

}  // namespace tarnwick
