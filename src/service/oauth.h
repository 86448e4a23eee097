// The pieces of an OAuth 2.0 sign-in with PKCE (RFC 7636) for a public client: the verifier
// and challenge, the state value, the client configuration and the authorize address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "service/endpoints.h"

namespace tarnwick {

struct PKCEChallenge {
  std::string verifier;   // 32 random bytes, base64url without padding (43 characters)
  std::string challenge;  // SHA-256 of the verifier's text, encoded the same way ("S256")

  // A fresh pair from the system's cryptographic random source.
  static Result<PKCEChallenge> generate();
};

// The S256 challenge of a verifier: base64url of the SHA-256 of its text, without padding.
std::string s256Challenge(std::string_view verifier);

// An unguessable, URL-safe value that ties a callback to the sign-in that asked for it.
Result<std::string> newStateValue();

// base64url (RFC 4648, "-" and "_") without padding.
std::string base64UrlNoPadding(std::string_view bytes);
// Standard base64 with padding.
std::string base64Standard(std::string_view bytes);

inline constexpr unsigned short kCallbackPort = 9090;

struct OAuthConfig {
  std::string clientID;
  std::vector<std::string> scopes;
  std::string authorizeURL;
  std::string tokenURL;
  std::string redirectURL;
};

// The configuration for `clientID`: the web host's authorize page, the API host's token
// endpoint, and the loopback redirect on `callbackPort`.
OAuthConfig getOAuthConfig(const ServiceEndpoints& endpoints, const std::string& clientID,
                           unsigned short callbackPort = kCallbackPort);

// The authorize address: its eight parameters sorted by name, each form-encoded.
std::string authorizeAddress(const OAuthConfig& config, const PKCEChallenge& pkce,
                             const std::string& state);

}  // namespace tarnwick
