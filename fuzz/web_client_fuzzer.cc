// The service's web client and what it answers about queries: a page, a script of several MB,
// a stale answer and the cache file, all read as outside input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/graphql_answer.h"
#include "service/graphql_cache.h"
#include "service/web_client_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (auto address = mainScriptAddress(text)) {
    if (auto absolute = scriptOnStaticHost(*address, "abs.twimg.com")) {
      (void)scriptFileName(*absolute);
    }
  }
  if (auto found = findScriptOperation(text, "AudioSpaceById")) {
    for (const std::string& name : found->switches) (void)featureSwitchValue(text, name);
  }
  for (long status : {400L, 404L}) {
    if (auto stale = staleQueryOf(HttpResponse{status, text})) {
      (void)describeStale("AudioSpaceById", *stale);
    }
  }
  if (auto cached = decodeGraphQLCache(text)) (void)toGraphQLCacheJson(*cached);
  return 0;
}
