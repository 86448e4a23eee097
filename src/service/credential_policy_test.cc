/*
 * Checks the credential rules against lists of addresses and header names, each with lookalikes
 * that must be refused.
 */
#include "service/credential_policy.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(CredentialPolicy, OnlyHttpsToTheServiceHostsAndTheirSubdomains) {
  const std::vector<std::string> hosts = {"x.com", "api.example:8443"};
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://x.com/i/api/graphql/q/AudioSpaceById", true},
      {"https://X.COM/", true},
      {"https://x.com:443/", true},
      {"https://www.x.com/", true},
      {"https://api.example:8443/1.1/guest/activate.json", true},
      {"https://sub.api.example:8443/", true},
      {"http://x.com/", false},
      {"https://x.com:8443/", false},
      {"https://api.example/", false},
      {"https://evilx.com/", false},
      {"https://x.com.evil.example/", false},
      {"https://x.com@evil.example/", false},
      {"https://prod-fastly.video.pscp.tv/chunk_1_0_a.aac", false},
      {"ftp://x.com/", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mayCarryCredentials(c.url, hosts), c.allowed) << c.url;
}

// "Cookie2x" begins with a credential name, which shows that whole names are compared, not
// prefixes.
TEST(CredentialPolicy, KnowsTheCredentialHeaders) {
  for (const char* name : {"Cookie", "x-csrf-token", "X-Guest-Token", "authorization"}) {
    EXPECT_TRUE(isCredentialHeader(name)) << name;
  }
  for (const char* name : {"User-Agent", "Referer", "Content-Type", "Cookie2x"}) {
    EXPECT_FALSE(isCredentialHeader(name)) << name;
  }
}

}  // namespace
}  // namespace tarnwick
