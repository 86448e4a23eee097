/*
 * Signs a user in through the browser and returns the token. The steps depend on each other: the
 * callback server must be started with the expected state before its port can go into the redirect
 * address, and the code it receives is exchanged with the verifier whose challenge was in the
 * authorize address.
 */
#include "service/sign_in.h"

#include <fmt/format.h>

#include <thread>

#include "platform/process.h"
#include "service/callback_server.h"
#include "service/token_request.h"

namespace tarnwick {
namespace {

// Whole minutes read as minutes, other lengths as seconds: 60000 gives "1 minute", 300000 "5
// minutes" and 90000 "90 seconds".
std::string durationText(std::chrono::milliseconds length) {
  if (length.count() % 60000 == 0) {
    const auto minutes = length.count() / 60000;
    return fmt::format("{} minute{}", minutes, minutes == 1 ? "" : "s");
  }
  return fmt::format("{:g} seconds", static_cast<double>(length.count()) / 1000);
}

}  // namespace

Result<OAuthToken> startOAuthFlow(const std::string& clientID, HttpClient& http,
                                  const ServiceEndpoints& endpoints, Console& console,
                                  const SignInSetup& setup) {
  auto pkce = PKCEChallenge::generate();
  if (!pkce) return std::unexpected(pkce.error());
  auto state = newStateValue();
  if (!state) return std::unexpected(state.error());

  auto server = CallbackServer::start(setup.callbackPort, *state, setup.callbackLimits);
  if (!server) return fail(Error::wrap("failed to get authorization code: ", server.error()));
  const OAuthConfig config = getOAuthConfig(endpoints, clientID, (*server)->port());
  const std::string address = authorizeAddress(config, *pkce, *state);
  console.print("[*] Opening browser for authorization...\n");
  console.printf("[*] Auth URL: {}\n", address);

  Status browser;
  // Opening the browser runs beside the wait, so a launcher that blocks does not hold it up; a
  // failed launch cancels the wait instead of letting the time limit run out.
  std::thread opener([&, server = server->get()] {
    browser = setup.openBrowser ? setup.openBrowser(address) : platform::openBrowser(address);
    if (!browser) server->cancel();
  });
  const std::optional<std::string> code = (*server)->waitForCode(setup.timeLimit);
  // Must come before browser is read, which the thread writes, and before the server it points to
  // is destroyed.
  opener.join();
  server->reset();  // lets the callback's answer go out, then stops listening
  // A code that arrived counts even if the launch reported a failure.
  if (!code && !browser) return fail(Error::wrap("failed to open browser: ", browser.error()));
  if (!code) {
    return fail(
        fmt::format("failed to get authorization code: the browser did not come back within {}; "
                    "run the sign-in again",
                    durationText(setup.timeLimit)));
  }

  auto token = exchangeCode(http, config, *code, pkce->verifier);
  if (!token) return fail(Error::wrap("failed to exchange code for token: ", token.error()));

  // A failed save costs only a warning; the caller still gets the token.
  if (auto saved = saveToken(*token, setup.tokenFile); !saved) {
    console.printf("[!] Warning: failed to save token: {}\n", saved.error().message());
  }
  return token;
}

}  // namespace tarnwick
