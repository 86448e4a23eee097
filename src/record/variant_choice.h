// Choosing what to record of a master playlist, which the service gives where a media playlist
// was expected for a Space with video: its variants are the renditions of one stream.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "record/hls_playlist.h"
#include "service/endpoints.h"

namespace tarnwick {

// A variant address longer than this is no address.
inline constexpr std::size_t kVariantAddressMaxBytes = 8192;

// Whether a variant holds video: it gives a resolution, or its codecs name a video codec.
bool variantHasVideo(const PlaylistVariant& variant);

struct ChosenVariant {
  std::string address;  // resolved against the master
  PlaylistVariant variant;
  bool video = false;
};

struct VariantChoice {
  std::optional<ChosenVariant> chosen;  // none when no variant is usable
  // Variants passed over because their address is refused, and why the first one was.
  std::size_t refused = 0;
  std::string refusal;
};

// The variant of `master` (read from `masterURL`) to record: of those with video the highest
// resolution, then the highest bandwidth; an audio-only variant only when none has video. A
// variant whose address is not https on the service's hosts (or the master's own), or is the
// master itself, is refused.
VariantChoice chooseVariant(const Playlist& master, std::string_view masterURL,
                            const ServiceEndpoints& endpoints);

}  // namespace tarnwick
