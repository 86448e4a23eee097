// Writes the token file the way a sign-in does, sealed for the current user, so that the tests
// can show `list` reading it back under Wine, where no browser completes a sign-in.
//   seal_token FILE ACCESS_TOKEN
#include <cstdio>

#include "service/token_store.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  tarnwick::OAuthToken token;
  token.accessToken = argv[2];
  token.tokenType = "bearer";
  const auto saved = tarnwick::saveToken(token, argv[1]);
  if (!saved) std::fprintf(stderr, "seal_token: %s\n", saved.error().message().c_str());
  return saved ? 0 : 1;
}
