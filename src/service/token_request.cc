/*
 * Trades an authorization code for a token over HTTP and turns the endpoint's answer into an
 * OAuthToken or an error text. exchangeCode builds a form POST with tokenRequest and sends it
 * through attempt, at most twice, and readTokenResponse judges each answer. There the body, form
 * or JSON, is first reduced to one TokenFields, so the later checks are shared by both encodings.
 * Those checks run in a fixed order: the endpoint's own error, the HTTP status, the parse failure,
 * then the access token.
 */
#include "service/token_request.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <optional>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/outside_text.h"
#include "base/text.h"
#include "service/url.h"

namespace tarnwick {
namespace {

// 1,048,576 bytes; readTokenResponse drops whatever follows before it parses.
constexpr std::size_t kMaxBodyBytes = 1 << 20;
// 2147483647 seconds, about 68 years; readLifetime lowers larger JSON values to this.
constexpr std::int64_t kMaxLifetime = INT32_MAX;

// What a token answer says, whichever way it was encoded.
struct TokenFields {
  std::string accessToken, tokenType, refreshToken;
  std::int64_t expiresIn = 0;
  std::string error, errorDescription, errorURI;
};

// Cuts off the parameters and removes whitespace, so "Text/Plain; charset=utf-8" becomes
// "text/plain". Without a ';' find gives npos and the whole text is kept.
std::string lowerMediaType(std::string_view contentType) {
  std::string type(contentType.substr(0, contentType.find(';')));
  std::erase_if(type, [](unsigned char c) { return std::isspace(c); });
  return asciiLowerCase(type);
}

// Takes a whole decimal integer or nothing: from_chars has to stop exactly at the end, so "60"
// gives 60 while "60s", " 60", an empty text and a value beyond 64 bits give nullopt.
std::optional<std::int64_t> integerText(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

TokenFields readForm(std::string_view body) {
  const auto form = parseForm(body);
  TokenFields fields{
      .accessToken = formValue(form, "access_token"),
      .tokenType = formValue(form, "token_type"),
      .refreshToken = formValue(form, "refresh_token"),
      .error = formValue(form, "error"),
      .errorDescription = formValue(form, "error_description"),
      .errorURI = formValue(form, "error_uri"),
  };
  // A missing or unreadable lifetime becomes 0, the value for none given; unlike in JSON, it does
  // not fail the answer.
  fields.expiresIn = integerText(formValue(form, "expires_in")).value_or(0);
  return fields;
}

// "expires_in" is a JSON number or a string holding one; huge lifetimes are capped.
Status readLifetime(const nlohmann::json& value, std::int64_t& out) {
  // Null counts as absent: out keeps the 0 that TokenFields starts with.
  if (value.is_null()) return {};
  std::optional<std::int64_t> seconds;
  if (value.is_number_unsigned()) {  // how the parser keeps every non-negative integer
    // The cap is applied while the value is still unsigned. Cast first, a number above INT64_MAX
    // would turn negative and slip under the cap.
    seconds = static_cast<std::int64_t>(
        std::min(value.get<std::uint64_t>(), static_cast<std::uint64_t>(kMaxLifetime)));
  } else if (value.is_number_integer()) {
    seconds = value.get<std::int64_t>();
  } else if (value.is_string()) {
    seconds = integerText(value.get_ref<const std::string&>());
  }
  // Reached by fractions, booleans, arrays, objects and strings that integerText refuses.
  if (!seconds) {
    return fail(fmt::format("expires_in is not an integer: {}", value.dump()));
  }
  out = std::min(*seconds, kMaxLifetime);
  return {};
}

Result<TokenFields> readJson(std::string_view body) {
  return decodeJsonRecord<TokenFields>(
      body, "a token answer",
      [](JsonRecordReader& reader, const nlohmann::json& root, TokenFields& fields) {
        const std::pair<const char*, std::string*> texts[] = {
            {"access_token", &fields.accessToken},           {"token_type", &fields.tokenType},
            {"refresh_token", &fields.refreshToken},         {"error", &fields.error},
            {"error_description", &fields.errorDescription}, {"error_uri", &fields.errorURI}};
        for (const auto& [key, target] : texts) {
          if (!reader.text(root, key, *target)) return false;
        }
        const nlohmann::json* lifetime = JsonRecordReader::member(root, "expires_in");
        if (lifetime == nullptr) return true;
        auto read = readLifetime(*lifetime, fields.expiresIn);
        return read || reader.refuse(read.error().message());
      },
      {.nullIsEmpty = false});
}

// An empty result makes statusLine print the number alone, as for 418.
std::string reasonPhrase(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

std::string statusLine(long status) {
  const std::string reason = reasonPhrase(status);
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

// Quotes the parts the endpoint sent and skips empty ones, as in: oauth2: "invalid_client" "no
// such client". The endpoint decides how long they are, so the joined text is shortened.
Error endpointError(const TokenFields& fields) {
  std::string text = fmt::format("oauth2: \"{}\"", fields.error);
  if (!fields.errorDescription.empty()) text += fmt::format(" \"{}\"", fields.errorDescription);
  if (!fields.errorURI.empty()) text += fmt::format(" \"{}\"", fields.errorURI);
  return Error(shortenedForTerminal(text));
}

// Names and values are escaped one by one, so an '&' or '=' inside a value cannot split the form.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += formEscape(name) + "=" + formEscape(value);
  }
  return body;
}

// The client ID goes to exactly one place: the Authorization header or the form's first field.
HttpRequest tokenRequest(const OAuthConfig& config, const std::string& code,
                         const std::string& verifier, bool clientInHeader) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (!clientInHeader) fields.emplace_back("client_id", config.clientID);
  fields.emplace_back("code", code);
  fields.emplace_back("code_verifier", verifier);
  fields.emplace_back("grant_type", "authorization_code");
  fields.emplace_back("redirect_uri", config.redirectURL);

  HttpRequest request{
      .method = "POST", .url = config.tokenURL, .body = formBody(fields), .bodyIsCredential = true};
  request.setHeader("Content-Type", "application/x-www-form-urlencoded");
  if (clientInHeader) {
    // A public client: the ID, a colon and the empty secret.
    request.setHeader("Authorization",
                      "Basic " + base64Standard(formEscape(config.clientID) + ":"));
  }
  return request;
}

// A transport error and an answer without a usable token come back alike, so exchangeCode needs
// only one check to decide on the second try.
Result<OAuthToken> attempt(HttpClient& http, const HttpRequest& request) {
  auto response = http.send(request);
  if (!response) return std::unexpected(response.error());
  return readTokenResponse(*response);
}

}  // namespace

Result<OAuthToken> readTokenResponse(const HttpResponse& response) {
  const std::string_view body =
      std::string_view(response.body).substr(0, std::min(response.body.size(), kMaxBodyBytes));
  const std::string type = lowerMediaType(response.contentType);
  // Only these two types select the form reader; any other, an empty one included, is read as
  // JSON.
  Result<TokenFields> fields = type == "application/x-www-form-urlencoded" || type == "text/plain"
                                   ? Result<TokenFields>(readForm(body))
                                   : readJson(body);
  const bool statusOk = response.succeeded();
  // Comes before the status check, so an error sent with status 200 is still reported, and one
  // sent with status 400 is shown in the endpoint's own words.
  if (fields && !fields->error.empty()) return std::unexpected(endpointError(*fields));
  // Comes before the parse failure: a 500 with an HTML page is no JSON either, and the status with
  // the page's text tells more than a parser message.
  if (!statusOk) {
    return fail(fmt::format("oauth2: cannot fetch token: {}\nResponse: {}",
                            statusLine(response.status), shortenedForTerminal(body)));
  }
  // Only JSON bodies can end here, since readForm has no way to fail.
  if (!fields) return fail(Error::wrap("oauth2: cannot parse json: ", fields.error()));
  if (fields->accessToken.empty()) return fail("oauth2: server response missing access_token");
  // The token goes into an Authorization header as it is; it is a secret, so it is not shown.
  if (!isPlainToken(fields->accessToken)) {
    return fail("oauth2: the access_token holds characters no token has");
  }
  return OAuthToken{
      .accessToken = fields->accessToken,
      .tokenType = fields->tokenType,
      .expiresIn = fields->expiresIn,
      .scope = "",
      .refreshToken = fields->refreshToken,
  };
}

Result<OAuthToken> exchangeCode(HttpClient& http, const OAuthConfig& config,
                                const std::string& code, const std::string& verifier) {
  auto first = attempt(http, tokenRequest(config, code, verifier, /*clientInHeader=*/true));
  if (first) return first;
  return attempt(http, tokenRequest(config, code, verifier, /*clientInHeader=*/false));
}

}  // namespace tarnwick
