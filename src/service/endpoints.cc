#include "service/endpoints.h"

namespace tarnwick {

std::string ServiceEndpoints::webAddress(std::string_view path) const {
  return "https://" + webHost + std::string(path);
}

std::string ServiceEndpoints::apiAddress(std::string_view path) const {
  return "https://" + apiHost + std::string(path);
}

std::string ServiceEndpoints::chatAccessAddress(std::string_view path) const {
  return "https://" + chatAccessHost + std::string(path);
}

std::string ServiceEndpoints::staticAddress(std::string_view path) const {
  return "https://" + staticHost + std::string(path);
}

std::vector<std::string> ServiceEndpoints::mediaHosts() const {
  // The configured hosts come on top of the fixed domains, so with the default settings "x.com" is
  // listed twice.
  return {"pscp.tv", "periscope.tv", "twimg.com", "x.com", "twitter.com", webHost, apiHost};
}

}  // namespace tarnwick
