/*
 * Puts the user's cookies or a guest token on outgoing requests. With cookies no token is fetched;
 * otherwise sign() gets one through ready() on first need, keeps it for later requests and renews
 * it once it is too old or marked as refused. A failed first fetch stops the request, a failed
 * renewal does not.
 */
#include "service/credentials.h"

#include <fmt/format.h>

#include <optional>

#include "base/json_reader.h"
#include "base/json_record.h"

namespace tarnwick {

Result<std::string> getGuestToken(HttpClient& client, const ServiceEndpoints& endpoints) {
  auto response = client.send(guestTokenRequest(endpoints));
  if (!response) return std::unexpected(response.error());
  // A numeric token keeps its literal digits: read through a double, a long one would change.
  struct TokenField {
    std::optional<std::string> text;  // none: missing or of another type
    std::string typeName = "missing", shown = "none";
  };
  auto field = decodeJsonRecord<TokenField>(
      response->body, "an object",
      [](JsonRecordReader& reader, const nlohmann::json& root, TokenField& token) {
        const nlohmann::json* value = JsonRecordReader::member(root, "guest_token");
        if (value == nullptr) return true;
        token.typeName = jsonTypeName(*value);
        token.shown = jsonValueForMessage(*value);
        // Another type is not a decoding failure: text stays empty, and the type and value noted
        // above go into the error after decoding.
        if (!value->is_string() && !value->is_number()) return true;
        token.text.emplace();
        if (!reader.textOrNumber(root, "", "guest_token", *token.text)) return false;
        // A number not written as plain digits (1.5e3) stands for its whole value.
        if (value->is_number() &&
            token.text->find_first_not_of("0123456789") != std::string::npos) {
          // "1.5e3" becomes "1500", for example.
          token.text = fmt::format("{:.0f}", value->get<double>());
        }
        return true;
      },
      {.numberTexts = {{"guest_token"}}, .nullIsEmpty = false});
  if (!field) return std::unexpected(field.error());
  if (!field->text) {
    return fail(
        fmt::format("unexpected guest_token type: {} (value: {})", field->typeName, field->shown));
  }
  // It goes into a header as it is.
  if (!isPlainToken(*field->text)) {
    return fail(fmt::format("guest_token holds characters no token has: {}", field->shown));
  }
  return *field->text;
}

Status Credentials::ready(HttpClient& client, const ServiceEndpoints& endpoints, Clock& clock) {
  // A token already held is enough here whatever its age; sign() looks at that.
  if (usesCookies() || guestToken_) return {};
  auto token = getGuestToken(client, endpoints);
  if (!token) return std::unexpected(token.error());
  guestToken_ = std::move(*token);
  tokenFetched_ = clock.now();
  return {};
}

Status Credentials::sign(HttpRequest& request, HttpClient& client,
                         const ServiceEndpoints& endpoints, Clock& clock) {
  if (usesCookies()) {
    addCookies(request, cookies_);
    return {};
  }
  // Must be read before ready(), which may fetch the first token; a token fetched just now is not
  // renewed at once.
  const bool hadToken = guestToken_.has_value();
  if (auto gotToken = ready(client, endpoints, clock); !gotToken) return gotToken;
  if (hadToken && (tokenRefused_ || clock.now() - tokenFetched_ > kGuestTokenLifetime)) {
    renewGuestToken(client, endpoints, clock);
  }
  // The token is set by now: ready() succeeded, and a failed renewal leaves the old one in place.
  request.setHeader("X-Guest-Token", *guestToken_);
  return {};
}

// Reports failure on the console only, so sign() goes on either way. The fetch time and the
// refused mark change only on success; left as they are, they make the next sign() try again.
void Credentials::renewGuestToken(HttpClient& client, const ServiceEndpoints& endpoints,
                                  Clock& clock) {
  console_->line("[+] Refreshing guest token...");
  auto token = getGuestToken(client, endpoints);
  if (!token) {
    // The old token goes on meanwhile; the next request tries again.
    console_->printf("[!] Failed to refresh guest token: {}\n", token.error().message());
    return;
  }
  guestToken_ = std::move(*token);
  tokenFetched_ = clock.now();
  tokenRefused_ = false;
  console_->line("[+] Guest token refreshed");
}

}  // namespace tarnwick
