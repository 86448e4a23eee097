/*
 * Picks one variant of a master playlist in a single pass. Each URI is resolved against the
 * master's address and checked; a refused one is counted and skipped, and a usable one replaces
 * the choice so far only when it ranks strictly higher. Ranking and the reported video flag rest
 * on the same test, so they agree.
 */
#include "record/variant_choice.h"

#include <array>
#include <tuple>

#include "service/stream_address.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 8> kVideoCodecs = {"avc1", "avc3", "hvc1", "hev1",
                                                          "vp09", "vp8",  "av01", "mp4v"};

std::string_view withoutQuery(std::string_view address) {
  return address.substr(0, address.find_first_of("?#"));
}

// Why the variant at `address` may not be read, or "" when it may.
std::string refusalOf(const std::string& address, std::string_view masterURL,
                      const ServiceEndpoints& endpoints) {
  if (address.size() > kVariantAddressMaxBytes) return "an address too long";
  // Compared without query or fragment, so master.m3u8?type=live is still the master read from
  // master.m3u8?type=replay.
  if (withoutQuery(address) == withoutQuery(masterURL)) return "the master playlist itself";
  if (auto usable = checkMediaAddress(address, endpoints, masterURL); !usable) {
    return usable.error().message();
  }
  return "";
}

// What makes a variant better: video, then more pixels, then more bandwidth.
auto rank(const PlaylistVariant& variant) {
  const bool video = variantHasVideo(variant);
  // Tuples compare left to right, so video outweighs any size. The product is taken in 64 bits so
  // that large dimensions do not overflow a narrower type.
  return std::make_tuple(video, static_cast<std::int64_t>(variant.width) * variant.height,
                         variant.bandwidth);
}

}  // namespace

bool variantHasVideo(const PlaylistVariant& variant) {
  if (variant.width > 0 && variant.height > 0) return true;
  for (std::string_view codecs = variant.codecs; !codecs.empty();) {
    const std::size_t comma = codecs.find(',');
    std::string_view codec = codecs.substr(0, comma);
    // Without the npos case, comma + 1 would wrap to 0 and the last codec would be read again
    // forever.
    codecs = comma == std::string_view::npos ? std::string_view() : codecs.substr(comma + 1);
    while (codec.starts_with(' ')) codec.remove_prefix(1);
    for (std::string_view video : kVideoCodecs) {
      if (codec.starts_with(video)) return true;
    }
  }
  return false;
}

VariantChoice chooseVariant(const Playlist& master, std::string_view masterURL,
                            const ServiceEndpoints& endpoints) {
  VariantChoice choice;
  const auto refuse = [&choice](std::string why) {
    if (choice.refused++ == 0) choice.refusal = std::move(why);
  };
  for (const PlaylistVariant& variant : master.variants) {
    // Checked before resolving, to spare that work; refusalOf() checks again, since a short
    // relative URI grows when resolved.
    if (variant.uri.size() > kVariantAddressMaxBytes) {
      refuse("an address too long");
      continue;
    }
    std::string address = resolvedAddress(masterURL, variant.uri);
    if (std::string refusal = refusalOf(address, masterURL, endpoints); !refusal.empty()) {
      refuse(std::move(refusal));
      continue;
    }
    // On a tie the variant listed first stays.
    if (choice.chosen && rank(variant) <= rank(choice.chosen->variant)) continue;
    choice.chosen = ChosenVariant{std::move(address), variant, /*video=*/variantHasVideo(variant)};
  }
  return choice;
}

}  // namespace tarnwick
