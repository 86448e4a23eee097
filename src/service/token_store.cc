/*
 * Keeps one OAuth token on disk: saving turns it into JSON, seals that for the user and writes a
 * private file, and loading undoes these steps. Loading also takes unsealed JSON, told apart by
 * its first non-blank character. Both kinds of file end in decodeToken, and getStoredToken checks
 * the access token before handing it out.
 */
#include "service/token_store.h"

#include <fmt/format.h>

#include "base/file_path.h"
#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "platform/data_seal.h"
#include "platform/small_file.h"
#include "service/http_client.h"

namespace tarnwick {
namespace {

// A token file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;

// The result includes the surrounding quotes, which is why toTokenJson's template has none around
// its values.
std::string jsonString(std::string_view text) {
  JsonWriter writer;
  writer.string(text);
  return writer.text();
}

// Only picks the reader: broken JSON such as "{" passes here and fails in decodeToken.
bool looksLikePlainJson(std::string_view bytes) { return trim(bytes).starts_with('{'); }

Result<OAuthToken> readTokenFile(std::string_view content) {
  if (looksLikePlainJson(content)) return decodeToken(content);
  auto plain = platform::unsealForUser(content);
  if (!plain) return std::unexpected(plain.error());
  return decodeToken(*plain);
}

}  // namespace

std::string toTokenJson(const OAuthToken& token) {
  // Doubled braces are fmt's way to print a single one.
  return fmt::format(
      "{{\n  \"access_token\": {},\n  \"token_type\": {},\n  \"expires_in\": {},\n"
      "  \"scope\": {},\n  \"refresh_token\": {}\n}}",
      jsonString(token.accessToken), jsonString(token.tokenType), token.expiresIn,
      jsonString(token.scope), jsonString(token.refreshToken));
}

Result<OAuthToken> decodeToken(std::string_view json) {
  return decodeJsonRecord<OAuthToken>(
      json, "a token",
      [](JsonRecordReader& reader, const nlohmann::json& root, OAuthToken& token) {
        return reader.text(root, "access_token", token.accessToken) &&
               reader.text(root, "token_type", token.tokenType) &&
               reader.int64(root, "expires_in", token.expiresIn) &&
               reader.text(root, "scope", token.scope) &&
               reader.text(root, "refresh_token", token.refreshToken);
      },
      {.nullIsEmpty = false});
}

Status saveToken(const OAuthToken& token, const std::filesystem::path& file) {
  // Sealing comes before the file is touched, so a failed seal leaves an existing token file as it
  // was.
  auto sealed = platform::sealForUser(toTokenJson(token));
  if (!sealed) return std::unexpected(sealed.error());
  return platform::writePrivateFile(file, *sealed);
}

Result<std::optional<OAuthToken>> getStoredToken(const std::filesystem::path& file) {
  auto content = platform::readSmallRegularFile(file, kMaxTokenFileBytes);
  // Only a missing file means "no token"; other read errors are passed on.
  if (!content && content.error().missing) return std::nullopt;
  if (!content) return std::unexpected(content.error().error);
  auto token = readTokenFile(*content);
  if (!token) return fail(Error::wrap(pathText(file) + ": ", token.error()));
  // The file may be written by hand, so its token is held to the same rule as one from the
  // endpoint. An empty token passes.
  if (!isPlainToken(token->accessToken)) {
    return fail(pathText(file) + ": the access token holds characters no token has");
  }
  return std::optional(std::move(*token));
}

}  // namespace tarnwick
