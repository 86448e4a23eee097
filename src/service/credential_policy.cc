/*
 * Decides whether a request address may receive credentials, and which headers count as such. Both
 * the address and the configured hosts go through parseOrigin(), so they are compared in the same
 * lower-case form with an explicit port. What cannot be parsed is refused.
 */
#include "service/credential_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <optional>

#include "base/text.h"

namespace tarnwick {
namespace {

// Scheme and host are held in lower case, so plain comparison is enough.
struct Origin {
  std::string scheme;
  std::string host;
  long port = 0;
};

// libcurl's own parser, so that the decision is taken on exactly what the transfer will use.
std::optional<Origin> parseOrigin(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  // With no flags set, libcurl does not guess a missing scheme, so a bare "x.com" is no origin.
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    // libcurl allocates the text; it is copied and then released with curl_free().
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  Origin origin{asciiLowerCase(*scheme), asciiLowerCase(*host)};
  std::from_chars(port->data(), port->data() + port->size(), origin.port);
  return origin;
}

// A configured host setting, "host" or "host:port".
struct ConfiguredHost {
  std::string host;
  long port = 443;
};

ConfiguredHost configuredHost(std::string_view setting) {
  auto origin = parseOrigin("https://" + std::string(setting) + "/");
  // The empty host returned here matches no target in withinHost().
  if (!origin) return {};
  return {origin->host, origin->port};
}

bool withinHost(const Origin& target, const ConfiguredHost& allowed) {
  if (allowed.host.empty() || target.port != allowed.port) return false;
  return target.host == allowed.host ||
         (target.host.size() > allowed.host.size() && target.host.ends_with(allowed.host) &&
          target.host[target.host.size() - allowed.host.size() - 1] == '.');
}

}  // namespace

bool isCredentialHeader(std::string_view name) {
  // Names are lowered before the search, so entries here must be lower case.
  static constexpr std::array<std::string_view, 4> kNames = {"cookie", "x-csrf-token",
                                                             "x-guest-token", "authorization"};
  return std::ranges::find(kNames, asciiLowerCase(name)) != kNames.end();
}

bool mayCarryCredentials(std::string_view url, const std::vector<std::string>& hosts) {
  const auto target = parseOrigin(url);
  if (!target || target->scheme != "https") return false;
  return std::ranges::any_of(
      hosts, [&](const std::string& host) { return withinHost(*target, configuredHost(host)); });
}

std::string originOf(std::string_view url) {
  const auto origin = parseOrigin(url);
  if (!origin) return {};
  return origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port);
}

}  // namespace tarnwick
