/*
 * Builds what an OAuth sign-in with PKCE needs: random values, their text form, the endpoints and
 * the address to visit. Random bytes become URL-safe text, the verifier's text is hashed into the
 * challenge, and authorizeAddress puts the challenge and the state into the query. The verifier
 * itself stays out of that address. A failure to get random bytes is passed up as an error.
 */
#include "service/oauth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>

#include "service/service_requests.h"
#include "service/url.h"

namespace tarnwick {
namespace {

// 32 bytes give 43 characters once encoded without padding, the shortest verifier PKCE allows.
constexpr std::size_t kVerifierBytes = 32;
constexpr std::size_t kStateBytes = 24;

Result<std::string> randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // Any result but 1 means the buffer cannot be used as random, so the call fails instead of
  // returning it.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    return fail("cannot get random bytes from the system");
  }
  return bytes;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

}  // namespace

std::string base64Standard(std::string_view bytes) {
  // Four characters for each started group of three bytes: 32 bytes give 4 * (34 / 3) = 44.
  // EVP_EncodeBlock also writes a NUL after them, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string base64UrlNoPadding(std::string_view bytes) {
  std::string out = base64Standard(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string s256Challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  // Hashes the verifier's text, not the bytes it was made from, since under PKCE the text is what
  // the token server receives and hashes again.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64UrlNoPadding({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

Result<PKCEChallenge> PKCEChallenge::generate() {
  auto random = randomBytes(kVerifierBytes);
  if (!random) return std::unexpected(random.error());
  PKCEChallenge pair;
  pair.verifier = base64UrlNoPadding(*random);
  pair.challenge = s256Challenge(pair.verifier);
  return pair;
}

Result<std::string> newStateValue() {
  auto random = randomBytes(kStateBytes);
  if (!random) return std::unexpected(random.error());
  return base64UrlNoPadding(*random);
}

OAuthConfig getOAuthConfig(const ServiceEndpoints& endpoints, const std::string& clientID,
                           unsigned short callbackPort) {
  return OAuthConfig{
      .clientID = clientID,
      .scopes = {"tweet.read", "space.read", "users.read"},
      .authorizeURL = endpoints.webAddress("/i/oauth2/authorize"),
      .tokenURL = endpoints.apiAddress("/2/oauth2/token"),
      .redirectURL = "http://localhost:" + std::to_string(callbackPort) + "/callback",
  };
}

std::string authorizeAddress(const OAuthConfig& config, const PKCEChallenge& pkce,
                             const std::string& state) {
  const std::pair<const char*, std::string> parameters[] = {
      {"access_type", "offline"},
      {"client_id", config.clientID},
      {"code_challenge", pkce.challenge},
      {"code_challenge_method", "S256"},
      {"redirect_uri", config.redirectURL},
      {"response_type", "code"},
      {"scope", joined(config.scopes, " ")},
      {"state", state},
  };
  std::string address = config.authorizeURL + "?";
  for (const auto& [name, value] : parameters) {
    // Only the first pair finds the address still ending in the bare "?"; later ones need the
    // separator.
    if (address.back() != '?') address += '&';
    address += formEscape(name) + "=" + formEscape(value);
  }
  return address;
}

}  // namespace tarnwick
