// Learning what the service's own web client sends for a GraphQL operation, as a browser loads
// it: the web page, then the main script that the page names on the static host. Both come
// over https from those two hosts alone (a redirect elsewhere is refused), with a browser's
// User-Agent and nothing else: no cookies, bearer or guest token.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "service/endpoints.h"
#include "service/http_client.h"

namespace tarnwick {

inline constexpr std::size_t kWebPageMaxBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kWebClientScriptMaxBytes = 32 * 1024 * 1024;
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";

struct WebClientQuery {
  std::string queryId;
  // The switches the web client sends with it, each with the value its configuration (in the
  // page or the script) gives it, else false.
  std::map<std::string, bool, std::less<>> switches;
  std::string scriptName;  // "main.1a2b3c4d.js"
};

// What the web client at `endpoints` sends for `operation`. The error says what was tried (the
// web page or the client script, with its address) and why it failed.
Result<WebClientQuery> readWebClientQuery(HttpClient& client, const ServiceEndpoints& endpoints,
                                          std::string_view operation);

}  // namespace tarnwick
