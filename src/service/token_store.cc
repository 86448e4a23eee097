#include "service/token_store.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "platform/data_seal.h"

namespace tarnwick {
namespace {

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

Result<OAuthToken> getStoredToken(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("open " + file.string() + ": cannot read the token file");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return fail("read " + file.string() + ": cannot read the token file");
  std::string content = std::move(bytes).str();
  if (looksLikePlainJson(content)) return decodeToken(content);
  auto plain = platform::unsealForUser(content);
  if (!plain) return std::unexpected(plain.error());
  return decodeToken(*plain);
}

}  // namespace tarnwick
