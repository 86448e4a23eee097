// The token seal with the Windows data protection API, run for real under Wine.
#include "platform/data_seal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "service/token_store.h"
#include "windows_fixture.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;
using windows_testing::readAll;

TEST(DataSeal, OpensWhatItSealedAndNothingChanged) {
  const std::string secret = "{\"access_token\":\"abc\"}";
  const auto sealed = sealForUser(secret);
  ASSERT_TRUE(sealed) << sealed.error().message();
  EXPECT_EQ(sealed->find("abc"), std::string::npos);
  // An empty result must stop the test here, since front() on an empty string is undefined.
  ASSERT_FALSE(sealed->empty());
  // The secret opens with '{', so neither this byte nor a space at the front lets a sealed blob
  // pass for plain JSON text.
  EXPECT_NE(sealed->front(), '{');
  EXPECT_NE(sealed->front(), ' ');

  const auto opened = unsealForUser(*sealed);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened, secret);

  // The end of the blob holds the ciphertext and its check value (Wine, unlike Windows, does
  // not check the header before them).
  for (const std::size_t fromEnd : {1u, 10u, 30u}) {
    // Each round starts from a fresh copy, so exactly one bit differs from the good blob; fromEnd
    // 1 is the last byte.
    std::string changed = *sealed;
    changed[changed.size() - fromEnd] ^= 0x01;
    EXPECT_FALSE(unsealForUser(changed)) << "byte " << fromEnd << " from the end changed";
  }
  EXPECT_FALSE(unsealForUser("not a sealed blob"));
}

TEST(DataSeal, PrivateFileIsReplacedWholeWithNothingLeftBeside) {
  windows_testing::TempFolder folder;
  const fs::path file = folder.path / "token.json";
  // Longer than the second text on purpose: written over in place without truncation, the file
  // would read "secondversion, longer".
  ASSERT_TRUE(writePrivateFile(file, "first version, longer"));
  ASSERT_TRUE(writePrivateFile(file, "second"));
  EXPECT_EQ(readAll(file), "second");
  // Counts the folder's entries; a temporary file left beside token.json would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

TEST(DataSeal, StoredTokenIsSealedAndReadBack) {
  windows_testing::TempFolder folder;
  const fs::path file = folder.path / kTokenFileName;
  OAuthToken token;
  token.accessToken = "access-123";
  token.tokenType = "bearer";
  token.refreshToken = "refresh-456";
  ASSERT_TRUE(saveToken(token, file));
  EXPECT_EQ(readAll(file).find("access-123"), std::string::npos);

  const auto read = getStoredToken(file);
  // Two layers to check before the double dereference below: the outer one says whether reading
  // worked, the inner one whether there was a token.
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->accessToken, "access-123");
  EXPECT_EQ((*read)->refreshToken, "refresh-456");
}

}  // namespace
}  // namespace tarnwick::platform
