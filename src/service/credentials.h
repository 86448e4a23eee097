// Who the requests to the service speak for: a guest, with a guest token that the service hands
// out, or the user whose browser cookies were loaded. One value, and one way onto a request.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/console.h"
#include "base/error.h"
#include "service/endpoints.h"
#include "service/http_client.h"
#include "service/service_requests.h"

namespace tarnwick {

// A guest token from the service. Only plain token characters are taken: the token goes into a
// header of every later request.
Result<std::string> getGuestToken(HttpClient& client, const ServiceEndpoints& endpoints);

// A guest token older than this is renewed before the next request.
inline constexpr std::chrono::minutes kGuestTokenLifetime{45};

class Credentials {
 public:
  // `console` hears of the renewals of the guest token.
  static Credentials guest(Console& console) { return Credentials(CookieTable{}, console); }
  // The user's cookies; an empty table is a guest.
  static Credentials fromCookies(CookieTable cookies, Console& console) {
    return Credentials(std::move(cookies), console);
  }

  bool usesCookies() const { return !cookies_.empty(); }

  // A guest gets its first token through `client` unless it has one; nothing for cookies.
  Status ready(HttpClient& client, const ServiceEndpoints& endpoints, Clock& clock);

  // Signs a request to the service's web or API host: the cookies and their CSRF token, or the
  // guest token. A guest without a token gets one through `client` first (its failure is the
  // error); a guest whose token is older than kGuestTokenLifetime, or was refused, gets a new one
  // and says so; when that renewal fails it says so too and the old token is sent.
  Status sign(HttpRequest& request, HttpClient& client, const ServiceEndpoints& endpoints,
              Clock& clock);

  // The service refused the credentials (HTTP 401 or 403): a guest renews its token before its
  // next request.
  void refused() { tokenRefused_ = true; }

  // The cookies alone, for media requests (segments, playlists): nothing for a guest.
  void addCookiesTo(HttpRequest& request) const { addCookies(request, cookies_); }
  const CookieTable& cookies() const { return cookies_; }

 private:
  Credentials(CookieTable cookies, Console& console)
      : cookies_(std::move(cookies)), console_(&console) {}
  void renewGuestToken(HttpClient& client, const ServiceEndpoints& endpoints, Clock& clock);

  CookieTable cookies_;
  Console* console_;
  std::optional<std::string> guestToken_;
  Clock::TimePoint tokenFetched_{};
  bool tokenRefused_ = false;
};

// Whether an HTTP status refuses the credentials of its request.
constexpr bool refusesCredentials(long status) { return status == 401 || status == 403; }

}  // namespace tarnwick
