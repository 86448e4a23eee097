/*
 * Checks the token file from three sides: its JSON text, the sealed round trip with the file
 * permissions, and the refusal of files that hold no usable token. The file tests use the default
 * relative name, so they rely on the TempWorkspace in their fixture for a place of their own.
 * storedToken turns a missing file into an error for tests where both mean failure; getStoredToken
 * is called directly where the exact result or message counts.
 */
#include "service/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/data_seal.h"
#include "testing/temp_workspace.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps sealed bytes unchanged. A file that cannot be opened gives an empty string,
// not a failure.
std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are written before the test reads them.
void writeBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// The mask drops the file type bits, so a private file compares equal to 0600.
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
  // The stored token, or why there is none (a missing file among the reasons).
  static Result<OAuthToken> storedToken() {
    auto token = getStoredToken();
    if (!token) return std::unexpected(token.error());
    // There are two layers: the Result says whether reading worked, the optional inside it whether
    // there was a file at all.
    if (!*token) return fail("no token file");
    return **token;
  }

  // gtest builds a new fixture for each test, so each one gets its own workspace.
  testing::TempWorkspace workspace;
};

TEST_F(TokenStore, SavedTokenIsSealedOwnerOnlyAndReadBack) {
  // Unlike kToken, this one must survive the check on loading, so its punctuation also shows what
  // isPlainToken has to let through.
  const OAuthToken token{"access-a1_~+/=", "bearer", 7200, "", "refresh-1"};
  ASSERT_TRUE(saveToken(token));
  const std::string bytes = readBytes(kTokenFileName);
  // Plain JSON would contain both fragments word for word, so finding neither shows that the
  // content was sealed.
  EXPECT_EQ(bytes.find("access-"), std::string::npos) << "the token is in the clear";
  EXPECT_EQ(bytes.find("refresh-1"), std::string::npos) << "the refresh token is in the clear";
  EXPECT_EQ(permissions(kTokenFileName), 0600u);
  // Saving also leaves a key file behind, and both the key and its folder have to be closed to
  // other users.
  EXPECT_EQ(permissions(workspace.dir / "data" / "tarnwick"), 0700u);
  EXPECT_EQ(permissions(workspace.dir / "data" / "tarnwick" / "token.key"), 0600u);

  auto stored = storedToken();
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->accessToken, token.accessToken);
  EXPECT_EQ(stored->tokenType, "bearer");
  EXPECT_EQ(stored->expiresIn, 7200);
  EXPECT_EQ(stored->refreshToken, "refresh-1");

  // A second save replaces the file whole, under the same key.
  ASSERT_TRUE(saveToken(OAuthToken{.accessToken = "second"}));
  EXPECT_EQ(storedToken()->accessToken, "second");
  EXPECT_EQ(permissions(kTokenFileName), 0600u);
}

TEST_F(TokenStore, AnotherUsersKeyCannotOpenTheSeal) {
  ASSERT_TRUE(saveToken(kToken));
  // The new data folder has no key at first, so the next check covers a missing key. Sealing
  // something there then creates one, and the second check covers a key that exists but does not
  // fit.
  workspace.useDataHome(workspace.dir / "someone-else");
  EXPECT_FALSE(getStoredToken());
  ASSERT_TRUE(platform::sealForUser("made here"));  // someone else's own key now exists
  auto token = getStoredToken();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message(),
            "oauth_token.json: cannot open the seal: it was changed, or sealed by another user");
}

TEST_F(TokenStore, ChangedSealedBytesAreRefused) {
  ASSERT_TRUE(saveToken(kToken));
  std::string bytes = readBytes(kTokenFileName);
  // Tries a byte near the start, one further in and the last one. Each round starts from the
  // unchanged bytes, so only one bit differs at a time.
  for (std::size_t at : {std::size_t{3}, std::size_t{10}, bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    writeBytes(kTokenFileName, changed);
    EXPECT_FALSE(storedToken()) << "byte " << at;
  }
}

// An empty accessToken is not the same as nullptr: it means the file is accepted and its token is
// empty, as for "{}".
struct FileCase {
  const char* name;
  std::string content;      // written as it is, unsealed
  const char* accessToken;  // nullptr: the file is refused
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the one from TokenStore.
class PlainTokenFile : public TokenStore, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PlainTokenFile, IsReadOrRefused) {
  writeBytes(kTokenFileName, GetParam().content);
  auto token = storedToken();
  if (GetParam().accessToken == nullptr) {
    EXPECT_FALSE(token) << token->accessToken;
  } else {
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(token->accessToken, GetParam().accessToken);
  }
}

// Content that does not start with '{' after blanks, such as "[]" or plain words, is taken for
// sealed data and refused when it is opened. The other refused rows reach the JSON decoder.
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
        FileCase{"NotAnObject", "[]", nullptr},
        // The token goes into a header as it is.
        FileCase{"TokenWithALineBreak", "{\"access_token\":\"p\\r\\nX-Injected: 1\"}", nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TokenStore, AMissingFileIsNoTokenAndNoError) {
  auto token = getStoredToken();
  // The Result must hold a value and the optional inside it must be empty.
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_FALSE(*token);
}

// Whatever someone put in the token file's place is refused at once, without following a link,
// waiting on a FIFO or reading more than a token file can hold, and the error says why.
TEST_F(TokenStore, AFileThatCannotBeATokenIsRefusedAndSaysWhy) {
  ASSERT_TRUE(saveToken(kToken));
  // The good file lives on under another name, so a refused link to it cannot be blamed on bad
  // content. The damaged seal is made from it too.
  fs::rename(kTokenFileName, "real_token.json");
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"link to a good token file", [] { fs::create_symlink("real_token.json", kTokenFileName); },
       "is a symbolic link, which is not followed"},
      {"link to an endless device", [] { fs::create_symlink("/dev/zero", kTokenFileName); },
       "is a symbolic link, which is not followed"},
      {"dangling link", [] { fs::create_symlink("nowhere.json", kTokenFileName); },
       "is a symbolic link, which is not followed"},
      {"FIFO", [] { ASSERT_EQ(::mkfifo(kTokenFileName, 0600), 0); }, "is not a regular file"},
      {"folder", [] { fs::create_directory(kTokenFileName); }, "is not a regular file"},
      {"sparse file of 3 GB",
       [] {
         // The '{' makes it look like plain JSON, and resizing to 3,221,225,472 bytes needs no
         // data written, so only the size check can refuse it early.
         writeBytes(kTokenFileName, "{");
         fs::resize_file(kTokenFileName, 3ull << 30);
       },
       "is larger than 65536 bytes"},
      {"one byte too many", [] { writeBytes(kTokenFileName, std::string(65537, ' ')); },
       "is larger than 65536 bytes"},
      {"damaged seal",
       [] {
         std::string bytes = readBytes("real_token.json");
         bytes.back() = static_cast<char>(bytes.back() ^ 1);
         writeBytes(kTokenFileName, bytes);
       },
       "cannot open the seal: it was changed, or sealed by another user"},
      {"not a token at all", [] { writeBytes(kTokenFileName, "garbage"); },
       "the data is not sealed"},
  };
  for (const Case& c : cases) {
    // Clears the previous row's object whatever its kind. A link is removed without touching its
    // target, and a name that does not exist is no error.
    fs::remove_all(kTokenFileName);
    c.make();
    auto token = getStoredToken();
    ASSERT_FALSE(token) << c.name;
    EXPECT_EQ(token.error().message(), std::string("oauth_token.json: ") + c.reason) << c.name;
  }
  fs::remove_all(kTokenFileName);
}

}  // namespace
}  // namespace tarnwick
