// The fake service's sign-in and Space search: the authorize page (a redirect back to the
// loopback callback), the token endpoint (which checks the PKCE verifier against the challenge)
// and the API v2 Space search in either answer form.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake_service/fake_service.h"
#include "fake_service/https_server.h"

namespace fake {

// What the search knows of one scripted Space.
struct SearchableSpace {
  std::string id;
  std::string mediaKey;
  std::string state;  // as the lookup reports it ("Running", "Ended", ...)
  std::string title;
  std::int64_t participantCount = 0;
};

class OAuthService {
 public:
  explicit OAuthService(const Options& options) : options_(options) {}

  static bool handles(std::string_view path);
  // Not thread-safe: the caller serialises requests.
  HttpAnswer answer(const LoggedRequest& request, std::string_view path,
                    const std::vector<SearchableSpace>& spaces);

 private:
  struct Grant {
    std::string clientId, challenge, redirectUri;
  };

  HttpAnswer authorize(std::string_view query);
  HttpAnswer token(const LoggedRequest& request);
  HttpAnswer search(const LoggedRequest& request, std::string_view query,
                    const std::vector<SearchableSpace>& spaces) const;

  const Options& options_;
  std::map<std::string, Grant, std::less<>> grants_;  // by authorization code
  std::set<std::string, std::less<>> accessTokens_;
};

}  // namespace fake
