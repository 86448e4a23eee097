#include "service/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/data_seal.h"
#include "testing/temp_workspace.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

unsigned permissions(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

const OAuthToken kToken{"access-<&>-ü", "bearer", 7200, "", "refresh-1"};

TEST(TokenJson, IsIndentedWithAllKeysInOrder) {
  EXPECT_EQ(toTokenJson(kToken),
            "{\n"
            "  \"access_token\": \"access-\\u003c\\u0026\\u003e-ü\",\n"
            "  \"token_type\": \"bearer\",\n"
            "  \"expires_in\": 7200,\n"
            "  \"scope\": \"\",\n"
            "  \"refresh_token\": \"refresh-1\"\n"
            "}");
}

class TokenStore : public ::testing::Test {
 protected:
  testing::TempWorkspace workspace;
};

TEST_F(TokenStore, SavedTokenIsSealedOwnerOnlyAndReadBack) {
  ASSERT_TRUE(saveToken(kToken));
  const std::string bytes = readBytes(kTokenFileName);
  EXPECT_EQ(bytes.find("access-"), std::string::npos) << "the token is in the clear";
  EXPECT_EQ(bytes.find("refresh-1"), std::string::npos) << "the refresh token is in the clear";
  EXPECT_EQ(permissions(kTokenFileName), 0600u);
  EXPECT_EQ(permissions(workspace.dir / "data" / "tarnwick"), 0700u);
  EXPECT_EQ(permissions(workspace.dir / "data" / "tarnwick" / "token.key"), 0600u);

  auto stored = getStoredToken();
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->accessToken, kToken.accessToken);
  EXPECT_EQ(stored->tokenType, "bearer");
  EXPECT_EQ(stored->expiresIn, 7200);
  EXPECT_EQ(stored->refreshToken, "refresh-1");

  // A second save replaces the file whole, under the same key.
  ASSERT_TRUE(saveToken(OAuthToken{.accessToken = "second"}));
  EXPECT_EQ(getStoredToken()->accessToken, "second");
  EXPECT_EQ(permissions(kTokenFileName), 0600u);
}

TEST_F(TokenStore, AnotherUsersKeyCannotOpenTheSeal) {
  ASSERT_TRUE(saveToken(kToken));
  workspace.useDataHome(workspace.dir / "someone-else");
  EXPECT_FALSE(getStoredToken());
  ASSERT_TRUE(platform::sealForUser("made here"));  // someone else's own key now exists
  EXPECT_FALSE(getStoredToken());
}

TEST_F(TokenStore, ChangedSealedBytesAreRefused) {
  ASSERT_TRUE(saveToken(kToken));
  std::string bytes = readBytes(kTokenFileName);
  for (std::size_t at : {std::size_t{3}, std::size_t{10}, bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    writeBytes(kTokenFileName, changed);
    EXPECT_FALSE(getStoredToken()) << "byte " << at;
  }
}

struct FileCase {
  const char* name;
  std::string content;      // written as it is, unsealed
  const char* accessToken;  // nullptr: the file is refused
};

class PlainTokenFile : public TokenStore, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PlainTokenFile, IsReadOrRefused) {
  writeBytes(kTokenFileName, GetParam().content);
  auto token = getStoredToken();
  if (GetParam().accessToken == nullptr) {
    EXPECT_FALSE(token) << token->accessToken;
  } else {
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(token->accessToken, GetParam().accessToken);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlainTokenFile,
    ::testing::Values(
        FileCase{"AllFiveKeys",
                 "{\n  \"access_token\": \"plain\",\n  \"token_type\": \"bearer\",\n"
                 "  \"expires_in\": 0,\n  \"scope\": \"\",\n  \"refresh_token\": \"\"\n}",
                 "plain"},
        FileCase{"UnknownKeysAndBlanksFirst", "\n {\"access_token\":\"p\",\"extra\":[1]}", "p"},
        FileCase{"EmptyAccessToken", "{}", ""}, FileCase{"NotJson", "this is not a token", nullptr},
        FileCase{"BrokenJson", "{\"access_token\":", nullptr},
        FileCase{"WrongType", "{\"access_token\":\"p\",\"expires_in\":\"soon\"}", nullptr},
        FileCase{"NotAnObject", "[]", nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TokenStore, MissingFileIsAnError) { EXPECT_FALSE(getStoredToken()); }

}  // namespace
}  // namespace tarnwick
