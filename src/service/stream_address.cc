/*
 * Reads stream addresses: takes the inner address out of a wrapper, checks where media may be
 * fetched from, and derives the playlist of the original chunks from that of a re-encoding.
 * unwrapStreamAddress passes what it takes out through checkMediaAddress, while
 * originalChunksAddress only rewrites text and checks no host.
 */
#include "service/stream_address.h"

#include <array>

#include "base/text.h"
#include "service/credential_policy.h"
#include "service/url.h"

namespace tarnwick {
namespace {

constexpr std::string_view kWrapperPath = "/authorized_status/";
constexpr std::string_view kTranscodePart = "/transcode/";
constexpr std::string_view kOriginalPart = "/non_transcode/";

// The text after "url=" in the query of `address`, or nothing.
std::optional<std::string_view> wrappedAddress(std::string_view address) {
  const std::size_t query = address.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  // Only the part before "?" counts, so a wrapper path inside a query does not make an address a
  // wrapper.
  if (address.substr(0, query).find(kWrapperPath) == std::string_view::npos) return std::nullopt;
  // The wrapped address runs to the end: its own query is part of it.
  for (std::size_t at = query; at != std::string_view::npos; at = address.find('&', at + 1)) {
    // `at` stands on "?" or "&", so the name is compared from the next character, and "curl=" does
    // not match. The 5 skips that separator and the four characters of "url=".
    if (address.substr(at + 1).starts_with("url=")) return address.substr(at + 5);
  }
  return std::nullopt;
}

// "https%3A%2F%2F..." as the address it escapes; anything else as it stands.
Result<std::string> decodedIfEscaped(std::string_view address) {
  // Eight characters are enough, the length of "https%3a"; lower case lets "%3A" match as well.
  const std::string lower = asciiLowerCase(address.substr(0, 8));
  if (!lower.starts_with("https%3a") && !lower.starts_with("http%3a")) return std::string(address);
  // The "u=" makes the address the value of a one-field form. An unescaped "&" in it would start a
  // second pair, which is refused below.
  const auto pairs = parseForm("u=" + std::string(address));
  if (pairs.size() != 1 || pairs[0].second.empty()) {
    return fail("the wrapped address is not well escaped");
  }
  return pairs[0].second;
}

}  // namespace

Status checkMediaAddress(std::string_view url, const ServiceEndpoints& endpoints,
                         std::string_view alsoAllowedOrigin) {
  auto parts = parseUrl(url);
  if (!parts) return fail(Error::wrap("not an address: ", parts.error()));
  if (parts->scheme != "https") return fail("it is not https");
  if (mayCarryCredentials(url, endpoints.mediaHosts())) return {};
  // https was required above, so this origin cannot let plain http in. Both sides are cut to their
  // origin, so a caller may pass a whole address.
  if (!alsoAllowedOrigin.empty() && originOf(url) == originOf(alsoAllowedOrigin)) return {};
  return fail("its host " + parts->authority + " is none of the service's");
}

Result<std::string> unwrapStreamAddress(std::string_view address,
                                        const ServiceEndpoints& endpoints) {
  const std::optional<std::string_view> wrapped = wrappedAddress(address);
  if (!wrapped) return std::string(address);
  auto inner = decodedIfEscaped(*wrapped);
  if (!inner) return std::unexpected(inner.error());
  if (auto usable = checkMediaAddress(*inner, endpoints); !usable) {
    return fail(
        Error::wrap("the address wrapped in the stream address is refused: ", usable.error()));
  }
  return inner;
}

std::optional<std::string> originalChunksAddress(std::string_view address) {
  // Without a query this is npos: the substr below then covers the whole address, and no slash can
  // lie past it.
  const std::size_t pathEnd = address.find('?');
  const std::size_t at = address.substr(0, pathEnd).find(kTranscodePart);
  if (at == std::string_view::npos) return std::nullopt;
  // region, deploy, rendition: three elements, each with something in it.
  std::array<std::string_view, 3> elements;
  std::size_t next = at + kTranscodePart.size();
  for (std::string_view& element : elements) {
    const std::size_t slash = address.find('/', next);
    // Each element has to end in a slash within the path, so a playlist name straight after the
    // deploy is not mistaken for a rendition.
    if (slash == std::string_view::npos || slash == next || slash > pathEnd) return std::nullopt;
    element = address.substr(next, slash - next);
    next = slash + 1;
  }
  // elements[2], the rendition, is left out: "/K/transcode/r/d/T/p.m3u8?x=1" becomes
  // "/K/non_transcode/r/d/p.m3u8?x=1".
  return std::string(address.substr(0, at)) + std::string(kOriginalPart) +
         std::string(elements[0]) + "/" + std::string(elements[1]) + "/" +
         std::string(address.substr(next));
}

}  // namespace tarnwick
