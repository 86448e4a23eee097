// The user's OAuth token, kept between runs in a sealed, owner-only file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

struct OAuthToken {
  std::string accessToken;
  std::string tokenType;
  std::int64_t expiresIn = 0;  // seconds, as the token endpoint gave it; 0: none given
  std::string scope;           // never filled by the sign-in
  std::string refreshToken;
};

inline constexpr const char* kTokenFileName = "oauth_token.json";

// The token as JSON: two-space indentation, all five keys in field order, no final line feed.
std::string toTokenJson(const OAuthToken& token);

// A JSON object of that shape: unknown keys are ignored, absent or null keys leave fields
// empty, a value of the wrong type fails.
Result<OAuthToken> decodeToken(std::string_view json);

// Seals the token's JSON for the current user and writes it owner-only, replacing `file`.
Status saveToken(const OAuthToken& token, const std::filesystem::path& file = kTokenFileName);

// Reads `file` back: a sealed file is opened first, a plain JSON file (one whose first
// non-blank byte is "{", as written by hand or by older versions) is taken as it is. Nothing
// when no file exists; an error saying why when one exists but cannot be used (a link, a FIFO,
// too large, damaged, sealed by someone else, or a token that cannot go into a header).
Result<std::optional<OAuthToken>> getStoredToken(
    const std::filesystem::path& file = kTokenFileName);

}  // namespace tarnwick
