/*
 * Pins the sign-in building blocks by property and by exact output. Random pairs and state values
 * are checked for length, alphabet and freshness over twenty rounds, while the hash, both base64
 * forms and the authorize address are compared with fixed text. The fixed hash is needed because
 * the random test compares generate() only with s256Challenge, so an error shared by both would
 * pass there.
 */
#include "service/oauth.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick {
namespace {

bool urlSafe(const std::string& text) {
  return text.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(PKCE, PairsAreFreshUrlSafeAndMatch) {
  std::set<std::string> verifiers, states;
  for (int i = 0; i < 20; ++i) {
    auto pair = PKCEChallenge::generate();
    ASSERT_TRUE(pair);
    // 32 bytes are 256 bits, which at 6 bits a character take 43 characters without padding; a
    // SHA-256 digest is also 32 bytes, hence the same length below.
    EXPECT_EQ(pair->verifier.size(), 43u);
    EXPECT_EQ(pair->challenge.size(), 43u);
    EXPECT_TRUE(urlSafe(pair->verifier)) << pair->verifier;
    EXPECT_TRUE(urlSafe(pair->challenge)) << pair->challenge;
    EXPECT_EQ(pair->challenge, s256Challenge(pair->verifier));
    verifiers.insert(pair->verifier);
    auto state = newStateValue();
    ASSERT_TRUE(state);
    EXPECT_TRUE(urlSafe(*state) && state->size() >= 32) << *state;
    states.insert(*state);
  }
  EXPECT_EQ(verifiers.size(), 20u);
  EXPECT_EQ(states.size(), 20u);
}

TEST(PKCE, ChallengeIsTheS256OfTheVerifierText) {
  // As `printf %s VERIFIER | openssl dgst -sha256 -binary | base64` has it, with "/" as "_"
  // and no padding.
  EXPECT_EQ(s256Challenge("dBjftJeZ4CVP-mB92K1uhbUJU1p1r_wW1gFWFOEjXk"),
            "DpW_nzyKLmXOCjIx2Ik4CEMHAv6AF_zNMXGb5Z9P0oI");
}

TEST(Base64, StandardPadsAndUrlFormDoesNot) {
  EXPECT_EQ(base64Standard("my-client:"), "bXktY2xpZW50Og==");
  EXPECT_EQ(base64Standard(""), "");
  // The bits 111110 111111 1111(00) give 62, 63 and 60, so this input reaches both characters that
  // differ from standard base64, where it would read "+/8=".
  EXPECT_EQ(base64UrlNoPadding("\xfb\xff"), "-_8");
}

TEST(AuthorizeAddress, HasItsParametersInOrderAndEncoded) {
  const ServiceEndpoints endpoints;  // the real service's
  const OAuthConfig config = getOAuthConfig(endpoints, "Ab-1_.~z");

  EXPECT_EQ(config.tokenURL, "https://api.x.com/2/oauth2/token");
  EXPECT_EQ(config.redirectURL, "http://localhost:9090/callback");
  const PKCEChallenge pkce{"verifier", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"};
  EXPECT_EQ(authorizeAddress(config, pkce, "st-ate_1"),
            "https://x.com/i/oauth2/authorize?access_type=offline&client_id=Ab-1_.~z"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
            "&code_challenge_method=S256"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A9090%2Fcallback&response_type=code"
            "&scope=tweet.read+space.read+users.read&state=st-ate_1");

  // Client IDs are form-encoded like every other value.
  const OAuthConfig odd = getOAuthConfig(endpoints, "a b/ü");
  // The & on either side pins the whole value: the space becomes +, the slash %2F, and ü its two
  // UTF-8 bytes.
  EXPECT_NE(authorizeAddress(odd, pkce, "s").find("&client_id=a+b%2F%C3%BC&"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
