// The service's web client as the fake serves it: the web page, which loads the main script
// from the static host, and that script, one minified line of several MB holding an entry for
// every GraphQL operation among hundreds of others, as the real one does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake {

inline constexpr char kWebClientScriptPath[] = "/responsive-web/client-web/main.7c2e9f1a.js";

struct WebClientOperation {
  std::string name;
  std::string queryId;
  std::vector<std::string> switches;
};

// The page at https://<web host>/: it names the vendor script and the main script on
// `staticHost`, and gives the feature switches their values in its configuration.
std::string webClientPage(const std::string& staticHost,
                          const std::vector<std::pair<std::string, bool>>& switchValues);

// The main script: `operations` among many others (AudioSpaceByRestId beside AudioSpaceById),
// filled with minified modules to `bytes` bytes, on one line.
std::string webClientScript(const std::vector<WebClientOperation>& operations, std::size_t bytes);

}  // namespace fake
