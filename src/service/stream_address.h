// Stream addresses in the forms the service hands out since 2024-2025: wrapped in an
// "authorized_status" address, or pointing at a re-encoding ("/transcode/<region>/<deploy>/
// <rendition>/") whose original chunks sit beside it under "/non_transcode/<region>/<deploy>/".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "service/endpoints.h"

namespace tarnwick {

// Whether media may be fetched from `url` when the address was read out of another answer (a
// wrapped address, a master playlist's variant, a key): https, on one of the service's media
// hosts (ServiceEndpoints::mediaHosts) or a subdomain, or on `alsoAllowed` (an origin such as
// "https://host:port", e.g. the master playlist's own; "" for none). The error says why not.
Status checkMediaAddress(std::string_view url, const ServiceEndpoints& endpoints,
                         std::string_view alsoAllowedOrigin = "");

// ".../authorized_status/<digits>/LIVE_PUBLIC/<key>?url=<address>" gives <address> (decoded
// when it is written percent-escaped), which must pass checkMediaAddress; any other address is
// itself.
Result<std::string> unwrapStreamAddress(std::string_view address,
                                        const ServiceEndpoints& endpoints);

// The playlist of the original chunks beside a re-encoding: "/transcode/<region>/<deploy>/
// <rendition>/" becomes "/non_transcode/<region>/<deploy>/", the rest (query included) kept.
// Nothing for an address without such a part.
std::optional<std::string> originalChunksAddress(std::string_view address);

}  // namespace tarnwick
