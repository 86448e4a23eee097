// Where the service is, and how the program introduces itself to it as a guest: settings of the
// build with the service's real values, which the environment may point elsewhere (tests,
// demos, unusual setups).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ServiceEndpoints {
  std::string webHost = "x.com";  // "host" or "host:port"
  std::string apiHost = "api.x.com";
  std::string chatAccessHost = "proxsee.pscp.tv";
  // Where the service's web client loads its scripts from; nothing but those scripts is fetched
  // there, and never with credentials.
  std::string staticHost = "abs.twimg.com";
  // The service's public web-client token, kept here alone so that it can be replaced without
  // a rebuild.
  std::string guestBearerToken =
      "AAAAAAAAAAAAAAAAAAAAANRILgAAAAAAnNwIzUejRCOuH5E6I8xnZz4puTs%"
      "3D1Zv7ttfk8LF81IUq16cHjhLTvJu4FA33AGWWjCpTnA";

  std::string webAddress(std::string_view path) const;         // https:// + webHost + path
  std::string apiAddress(std::string_view path) const;         // https:// + apiHost + path
  std::string chatAccessAddress(std::string_view path) const;  // https:// + chatAccessHost + path
  std::string staticAddress(std::string_view path) const;      // https:// + staticHost + path

  // The hosts whose requests may carry the user's credentials: the web and API hosts.
  std::vector<std::string> credentialHosts() const { return {webHost, apiHost}; }
  // Where the service's media (playlists, chunks, keys) may come from when an address is not
  // taken as the service gave it but read out of another answer: the media domains it uses
  // (pscp.tv, periscope.tv, twimg.com, x.com, twitter.com) and the web and API hosts.
  std::vector<std::string> mediaHosts() const;
};

}  // namespace tarnwick
