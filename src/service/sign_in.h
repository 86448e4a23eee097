// The whole browser sign-in: from a client ID to a stored user token.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "base/console.h"
#include "base/error.h"
#include "service/callback_server.h"
#include "service/endpoints.h"
#include "service/http_client.h"
#include "service/oauth.h"
#include "service/token_store.h"

namespace tarnwick {

// What a sign-in reaches outside the process; the defaults are the real ones.
struct SignInSetup {
  // Opens an address in the browser and waits for the opener to end. Null: the platform's.
  std::function<Status(const std::string&)> openBrowser;
  unsigned short callbackPort = kCallbackPort;  // 0: any free port (tests)
  std::filesystem::path tokenFile = kTokenFileName;
  // How long the sign-in waits for the browser to come back before it gives up.
  std::chrono::milliseconds timeLimit = std::chrono::minutes(10);
  CallbackLimits callbackLimits;
};

// Opens the authorize page in the browser, receives the code on the loopback server, exchanges
// it for a token over `http` and saves the token (a failed save is only a warning). Prints its
// progress on `console`.
//
// The loopback server listens before the browser opens, so that a fast browser finds it and a
// taken port is reported before the user is sent anywhere; the browser opener runs beside the
// wait, so that an opener that stays until its page has loaded (a terminal browser) cannot
// hold up the hand-over of the code it delivers.
Result<OAuthToken> startOAuthFlow(const std::string& clientID, HttpClient& http,
                                  const ServiceEndpoints& endpoints, Console& console,
                                  const SignInSetup& setup = {});

}  // namespace tarnwick
