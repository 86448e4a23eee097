#include "service/token_store.h"

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "platform/data_seal.h"
#include "platform/small_file.h"
#include "service/http_client.h"

namespace tarnwick {
namespace {

// A token file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;

std::string jsonString(std::string_view text) {
  JsonWriter writer;
  writer.string(text);
  return writer.text();
}

Status readText(const nlohmann::json& object, const char* key, std::string& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) {
    return fail(fmt::format("json: cannot decode {} into field \"{}\" of type string",
                            jsonTypeName(*found), key));
  }
  out = found->get<std::string>();
  return {};
}

Status readInt64(const nlohmann::json& object, const char* key, std::int64_t& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_number_integer() ||
      (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX)) {
    return fail(fmt::format("json: cannot decode {} into field \"{}\" of type int64",
                            jsonTypeName(*found), key));
  }
  out = found->get<std::int64_t>();
  return {};
}

bool looksLikePlainJson(std::string_view bytes) {
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '{';
}

Result<OAuthToken> readTokenFile(std::string_view content) {
  if (looksLikePlainJson(content)) return decodeToken(content);
  auto plain = platform::unsealForUser(content);
  if (!plain) return std::unexpected(plain.error());
  return decodeToken(*plain);
}

}  // namespace

std::string toTokenJson(const OAuthToken& token) {
  return fmt::format(
      "{{\n  \"access_token\": {},\n  \"token_type\": {},\n  \"expires_in\": {},\n"
      "  \"scope\": {},\n  \"refresh_token\": {}\n}}",
      jsonString(token.accessToken), jsonString(token.tokenType), token.expiresIn,
      jsonString(token.scope), jsonString(token.refreshToken));
}

Result<OAuthToken> decodeToken(std::string_view json) {
  auto doc = parseJson(json);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->root.is_object()) {
    return fail(fmt::format("json: cannot decode {} into a token", jsonTypeName(doc->root)));
  }
  const nlohmann::json& root = doc->root;
  OAuthToken token;
  for (Status field :
       {readText(root, "access_token", token.accessToken),
        readText(root, "token_type", token.tokenType),
        readInt64(root, "expires_in", token.expiresIn), readText(root, "scope", token.scope),
        readText(root, "refresh_token", token.refreshToken)}) {
    if (!field) return std::unexpected(field.error());
  }
  return token;
}

Status saveToken(const OAuthToken& token, const std::filesystem::path& file) {
  auto sealed = platform::sealForUser(toTokenJson(token));
  if (!sealed) return std::unexpected(sealed.error());
  return platform::writePrivateFile(file, *sealed);
}

Result<std::optional<OAuthToken>> getStoredToken(const std::filesystem::path& file) {
  auto content = platform::readSmallRegularFile(file, kMaxTokenFileBytes);
  if (!content && content.error().missing) return std::nullopt;
  if (!content) return std::unexpected(content.error().error);
  auto token = readTokenFile(*content);
  if (!token) return fail(Error::wrap(file.string() + ": ", token.error()));
  if (!isPlainToken(token->accessToken)) {
    return fail(file.string() + ": the access token holds characters no token has");
  }
  return std::optional(std::move(*token));
}

}  // namespace tarnwick
