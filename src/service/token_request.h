// Exchanging an authorization code for a token at the service's token endpoint.
#pragma once

#include <string>

#include "base/error.h"
#include "service/http_client.h"
#include "service/oauth.h"
#include "service/token_store.h"

namespace tarnwick {

// Posts the code with the PKCE verifier. The client first authenticates in the Authorization
// header; when that attempt fails in any way, it sends once more with the client ID in the
// form instead, and that second outcome is final.
Result<OAuthToken> exchangeCode(HttpClient& http, const OAuthConfig& config,
                                const std::string& code, const std::string& verifier);

// One answer of the token endpoint read as a token, or the error it carries.
Result<OAuthToken> readTokenResponse(const HttpResponse& response);

}  // namespace tarnwick
