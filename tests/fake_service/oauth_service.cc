/*
 * Plays an OAuth 2.0 authorization-code server with PKCE, plus a search endpoint that needs the
 * resulting token. answer() routes by path and method. authorize() stores a grant under a new code
 * and redirects with it; token() checks the grant against the client, redirect and verifier, uses
 * it up and records an access token; search() accepts recorded tokens or a preset one. grants_ and
 * accessTokens_ carry the state between these requests, and options_ switches on refusals and
 * alternative answer forms.
 */
#include "fake_service/oauth_service.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>
#include <random>

#include "fake_service/redirect_answer.h"

namespace fake {
namespace {

using Json = nlohmann::json;
using Form = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kAuthorizePath = "/i/oauth2/authorize";
constexpr std::string_view kTokenPath = "/2/oauth2/token";
constexpr std::string_view kSearchPath = "/2/spaces/search";
constexpr char kJson[] = "application/json; charset=utf-8";

// Decodes form encoding: "a%20b+c" becomes "a b c". A percent sign without two hex digits after
// it, as in "%4" or "%zz", is kept as it stands.
std::string decodeComponent(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() &&
               std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
                   text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Escapes everything but the unreserved URL characters: "a b/c" becomes "a%20b%2Fc". The loop
// variable is unsigned because isalnum() is undefined for negative values.
std::string encodeComponent(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Splits before decoding, so an escaped & or = stays inside its value. "a=1&b&a=2" gives (a, 1),
// (b, empty) and (a, 2); only the first = of a piece separates, so "k=a=b" has the value "a=b".
Form parseForm(std::string_view text) {
  Form form;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    const std::size_t equals = piece.find('=');
    form.emplace_back(
        decodeComponent(piece.substr(0, equals)),
        equals == std::string_view::npos ? "" : decodeComponent(piece.substr(equals + 1)));
  }
  return form;
}

// Returns the first match. A missing field and an empty one look the same to callers, which refuse
// both where a value is required.
std::string formValue(const Form& form, std::string_view name) {
  for (const auto& [key, value] : form) {
    if (key == name) return value;
  }
  return {};
}

std::string base64(std::string_view bytes) {
  // Four characters for every started group of three bytes. EVP_EncodeBlock also writes a NUL
  // after them, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(
      reinterpret_cast<unsigned char*>(out.data()),
      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()))));
  return out;
}

// Returns an empty string for text that is not valid base64, including a length that is no
// multiple of four.
std::string unbase64(std::string_view text) {
  std::string out(3 * (text.size() / 4) + 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) return {};
  out.resize(static_cast<std::size_t>(length));
  // "YWI=" first decodes to three bytes, and dropping one for the single = leaves "ab".
  while (text.ends_with('=')) {  // EVP_DecodeBlock counts padding as zero bytes
    text.remove_suffix(1);
    if (!out.empty()) out.pop_back();
  }
  return out;
}

// The PKCE S256 transform: SHA-256 in URL-safe base64 without padding. The 32 digest bytes give 44
// characters, 43 once the = is gone.
std::string s256(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  std::string text = base64({reinterpret_cast<const char*>(digest.data()), digest.size()});
  while (text.ends_with('=')) text.pop_back();
  std::ranges::replace(text, '+', '-');
  std::ranges::replace(text, '/', '_');
  return text;
}

std::string randomWord(std::string_view prefix) {
  // One generator per thread, because the engine changes its state on each draw and has no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format("{}{:016x}{:016x}", prefix, random(), random());
}

// Filled by position, so this relies on HttpAnswer starting with status, contentType and body;
// other answers in these functions do the same.
HttpAnswer jsonAnswer(int status, const Json& body) { return {status, kJson, body.dump()}; }

HttpAnswer tokenError(int status, std::string_view error, std::string_view description) {
  return jsonAnswer(status, {{"error", error}, {"error_description", description}});
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The API v2 names of the lookup's states.
std::string apiState(std::string_view lookupState) {
  if (lookupState == "Running") return "live";
  if (lookupState == "NotStarted" || lookupState == "PrePublished") return "scheduled";
  // Any state not listed above counts as ended.
  return "ended";
}

}  // namespace

// Exact comparison, so `path` must come without its query string.
bool OAuthService::handles(std::string_view path) {
  return path == kAuthorizePath || path == kTokenPath || path == kSearchPath;
}

// `path` selects the endpoint, while the query is cut from the request's target. A known path with
// the wrong method gets the 405 at the end.
HttpAnswer OAuthService::answer(const LoggedRequest& request, std::string_view path,
                                const std::vector<SearchableSpace>& spaces) {
  const std::string_view target = request.target;
  const std::size_t question = target.find('?');
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  if (path == kAuthorizePath && request.method == "GET") return authorize(query);
  if (path == kTokenPath && request.method == "POST") return token(request);
  if (path == kSearchPath && request.method == "GET") return search(request, query, spaces);
  return jsonAnswer(405, {{"title", "Method Not Allowed"}});
}

HttpAnswer OAuthService::authorize(std::string_view query) {
  const Form form = parseForm(query);
  const std::string redirect = formValue(form, "redirect_uri");
  const bool loopback =
      redirect.starts_with("http://localhost:") || redirect.starts_with("http://127.0.0.1:");
  // A bad request is answered directly, without a redirect and without creating a grant.
  if (formValue(form, "response_type") != "code" || formValue(form, "client_id").empty() ||
      formValue(form, "code_challenge").empty() ||
      formValue(form, "code_challenge_method") != "S256" || !loopback ||
      formValue(form, "state").empty()) {
    return {400, "text/plain; charset=utf-8", "Something went wrong: invalid request\n"};
  }
  const std::string code = randomWord("code-");
  // token() compares all three values later; the challenge is stored as received and the verifier
  // is hashed then.
  grants_[code] = {formValue(form, "client_id"), formValue(form, "code_challenge"), redirect};
  // `state` was decoded by parseForm(), so it has to be encoded again. The code consists of
  // "code-" and hex digits and needs no escaping.
  const std::string location =
      fmt::format("{}?state={}&code={}", redirect, encodeComponent(formValue(form, "state")), code);
  return {.status = 302,
          .contentType = "text/html; charset=utf-8",
          .headers = {{"Location", location}}};
}

HttpAnswer OAuthService::token(const LoggedRequest& request) {
  const Form form = parseForm(request.body);
  std::string clientId = formValue(form, "client_id");
  // The client id from a Basic header replaces the one in the form.
  if (const auto authorization = request.header("Authorization")) {
    if (options_.tokenRefusesHeaderAuth) {
      return tokenError(401, "invalid_client", "Client authentication in the header is refused");
    }
    if (!authorization->starts_with("Basic ")) {
      return tokenError(401, "invalid_client", "Unknown authentication scheme");
    }
    const std::string pair = unbase64(std::string_view(*authorization).substr(6));
    // The id is the part before the first colon, or the whole text without one. It is decoded
    // because OAuth form-encodes it before base64.
    clientId = decodeComponent(pair.substr(0, pair.find(':')));
  }
  // The configured failures come before the grant is looked up, so they leave the code usable.
  if (!options_.tokenError.empty()) return tokenError(400, options_.tokenError, "");
  if (options_.tokenRedirectStatus != 0) {
    // An empty result means no redirect applies, and the request is handled as usual.
    if (auto away = redirectToAnotherHost(request, options_.tokenRedirectStatus)) return *away;
  }

  auto grant = grants_.find(formValue(form, "code"));
  // An unknown code and any other grant type, refreshing included, share this answer.
  if (formValue(form, "grant_type") != "authorization_code" || grant == grants_.end()) {
    return tokenError(400, "invalid_request",
                      "Value passed for the authorization code was invalid.");
  }
  // A mismatch leaves the grant in place, so the same code can still be exchanged with the right
  // values.
  if (grant->second.clientId != clientId ||
      grant->second.redirectUri != formValue(form, "redirect_uri") ||
      s256(formValue(form, "code_verifier")) != grant->second.challenge) {
    return tokenError(400, "invalid_grant",
                      "The code verifier, client or redirect does not match.");
  }
  grants_.erase(grant);  // a code is good once

  // The suffix is added before the token is recorded, because search() compares the token as a
  // whole.
  const std::string accessToken = randomWord("fake-access-") + options_.accessTokenSuffix;
  const std::string refreshToken = randomWord("fake-refresh-");
  accessTokens_.insert(accessToken);
  if (options_.tokenFormEncoded) {
    return {200, "application/x-www-form-urlencoded",
            fmt::format("token_type=bearer&expires_in=7200&access_token={}"
                        "&scope=tweet.read+space.read+users.read&refresh_token={}",
                        accessToken, refreshToken)};
  }
  return jsonAnswer(200, {{"token_type", "bearer"},
                          {"expires_in", 7200},
                          {"access_token", accessToken},
                          {"scope", "tweet.read space.read users.read"},
                          {"refresh_token", refreshToken}});
}

HttpAnswer OAuthService::search(const LoggedRequest& request, std::string_view query,
                                const std::vector<SearchableSpace>& spaces) const {
  const std::string authorization = request.header("Authorization").value_or("");
  // Another scheme or no header gives an empty bearer, which no issued token equals, as those
  // start with "fake-access-".
  const std::string bearer = authorization.starts_with("Bearer ") ? authorization.substr(7) : "";
  // The emptiness test keeps a request without a token from matching a preset that was not
  // configured.
  const bool known = accessTokens_.contains(bearer) ||
                     (!options_.presetAccessToken.empty() && bearer == options_.presetAccessToken);
  if (!known) {
    return jsonAnswer(401, {{"title", "Unauthorized"},
                            {"type", "about:blank"},
                            {"status", 401},
                            {"detail", "Unauthorized"}});
  }
  const Form form = parseForm(query);
  // Titles are matched as substrings regardless of case, and an empty query matches every title.
  const std::string words = lower(formValue(form, "query"));
  // Any other value of `state`, or none, leaves the results unfiltered.
  const bool liveOnly = formValue(form, "state") == "live";

  Json found = Json::array();
  for (const SearchableSpace& space : spaces) {
    // Spaces carry the lookup's state names, so the parameter's "live" is "Running" here.
    if (liveOnly && space.state != "Running") continue;
    if (lower(space.title).find(words) == std::string::npos) continue;
    // This form keeps the lookup's own state names and identifies a Space by its media key; the
    // other translates states through apiState() and gives the id.
    if (options_.searchForm == "audioSpaces") {
      found.push_back({{"metadata",
                        {{"media_key", space.mediaKey},
                         {"state", space.state},
                         {"title", space.title},
                         {"participant_count", space.participantCount}}}});
    } else {
      found.push_back({{"id", space.id},
                       {"state", apiState(space.state)},
                       {"title", space.title},
                       {"participant_count", space.participantCount}});
    }
  }
  // Here an empty result still has its list, just with nothing in it.
  if (options_.searchForm == "audioSpaces") {
    return jsonAnswer(200, {{"data", {{"audioSpaces", found}}}});
  }
  // Like the service: no "data" at all when nothing matched.
  Json body = {{"meta", {{"result_count", found.size()}}}};
  if (!found.empty()) body["data"] = found;
  return jsonAnswer(200, body);
}

}  // namespace fake
