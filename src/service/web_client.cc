#include "service/web_client.h"

#include <fmt/format.h>

#include "service/web_client_script.h"

namespace tarnwick {
namespace {

// The body of a GET of `address` as a browser would send it; `what` names it in errors.
Result<std::string> fetchAsBrowser(HttpClient& client, const std::string& address,
                                   std::size_t maxBytes, std::string_view what) {
  HttpRequest request{.url = address, .sameOriginOnly = true, .maxBodyBytes = maxBytes};
  request.setHeader("User-Agent", std::string(kBrowserUserAgent));
  auto answer = client.send(request);
  if (!answer) return fail(Error::wrap(fmt::format("cannot fetch {}: ", what), answer.error()));
  if (!answer->succeeded()) {
    return fail(fmt::format("{} {} answered HTTP {}", what, address, answer->status));
  }
  return std::move(answer->body);
}

}  // namespace

Result<WebClientQuery> readWebClientQuery(HttpClient& client, const ServiceEndpoints& endpoints,
                                          std::string_view operation) {
  const std::string pageAddress = endpoints.webAddress("/");
  auto page = fetchAsBrowser(client, pageAddress, kWebPageMaxBytes, "the web page");
  if (!page) return std::unexpected(page.error());
  const std::optional<std::string> named = mainScriptAddress(*page);
  if (!named) return fail(fmt::format("the web page {} names no main script", pageAddress));
  auto scriptAddress = scriptOnStaticHost(*named, endpoints.staticHost);
  if (!scriptAddress) {
    return fail(Error::wrap(fmt::format("the web page {} names a main script that is not "
                                        "fetched: ",
                                        pageAddress),
                            scriptAddress.error()));
  }
  auto script =
      fetchAsBrowser(client, *scriptAddress, kWebClientScriptMaxBytes, "the client script");
  if (!script) return std::unexpected(script.error());
  auto entry = findScriptOperation(*script, operation);
  if (!entry) {
    return fail(Error::wrap(fmt::format("the client script {} ", *scriptAddress), entry.error()));
  }
  WebClientQuery query{.queryId = std::move(entry->queryId),
                       .scriptName = scriptFileName(*scriptAddress)};
  for (const std::string& name : entry->switches) {
    query.switches[name] = featureSwitchValue(*page, name)
                               .or_else([&] { return featureSwitchValue(*script, name); })
                               .value_or(false);
  }
  return query;
}

}  // namespace tarnwick
