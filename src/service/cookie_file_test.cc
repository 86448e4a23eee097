/*
 * Feeds small cookie files to the reader and checks the table, the error or the console text that
 * comes back. The fixture puts given bytes into one temporary file, whose path then goes to
 * parseNetscapeCookies() or loadCookieFile(), so opening, line splitting, trimming and field
 * parsing run together. One test carries the table on into request headers, and the last one
 * leaves cookies aside to check the escaping of a URL path segment.
 */
#include "service/cookie_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "service/url.h"
#include "testing/string_console.h"
#include "testing/temp_workspace.h"

namespace tarnwick {
namespace {

// path_ is built from workspace_.dir, so workspace_ has to stay declared first: members are
// initialised in declaration order.
class CookieFileTest : public ::testing::Test {
 protected:
  std::string write(const std::string& content) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. Binary mode keeps "\r\n" as written. Opening truncates,
    // so the loops below can reuse one path for case after case.
    std::ofstream(path_, std::ios::binary) << content;
    return path_.string();
  }

  tarnwick::testing::TempWorkspace workspace_;
  std::filesystem::path path_ = workspace_.dir / "cookies.txt";
};

// Lines are trimmed before they are split, hence the empty value case: its last tab goes, six
// fields remain, and seven are needed. In the pairs case "x=y=z" splits at its first equals sign,
// "e=" keeps an empty value, while "=v" (no name) and "flag" (no equals sign) are passed over. The
// literal in the last case is split in two because a hex escape would otherwise take in the "a"
// after it.
TEST_F(CookieFileTest, ReadsBothLineForms) {
  struct Case {
    const char* name;
    std::string content;
    CookieTable expected;
  } cases[] = {
      {"netscape line", ".x.com\tTRUE\t/\tTRUE\t0\tauth_token\tabc\n", {{"auth_token", "abc"}}},
      {"HttpOnly line is a cookie",
       "#HttpOnly_.x.com\tTRUE\t/\tTRUE\t0\tauth_token\ts3cret\n",
       {{"auth_token", "s3cret"}}},
      {"other comments skipped",
       "# Netscape HTTP Cookie File\n#.x.com\tTRUE\t/\tTRUE\t0\ta\tb\n",
       {}},
      {"empty value field is trimmed away", ".x.com\tTRUE\t/\tTRUE\t0\tname\t\n", {}},
      {"extra fields ignored", "d\tf\t/\tf\t0\tn\tv\textra\tmore\n", {{"n", "v"}}},
      {"tab line never read as pairs", "a=b\tc=d\n", {}},
      {"spaces inside netscape fields stay",
       "d\tf\t/\tf\t0\t my name \tmy value\n",
       {{" my name ", "my value"}}},
      {"pairs",
       "  a = 1 ; ct0=tok; x=y=z; e=; =v; flag  \n",
       {{"a", "1"}, {"ct0", "tok"}, {"x", "y=z"}, {"e", ""}}},
      {"later value wins", "a=1\nd\tf\t/\tf\t0\ta\t2\n", {{"a", "2"}}},
      {"carriage returns", "a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
      {"no final line feed, unicode blanks",
       "\xC2\xA0"
       "a=1\xE3\x80\x80",
       {{"a", "1"}}},
  };
  for (const auto& c : cases) {
    auto table = parseNetscapeCookies(write(c.content));
    // error() may be asked only of a failed result; the text after << is evaluated only when the
    // assertion fails.
    ASSERT_TRUE(table) << c.name << ": " << table.error().message();
    EXPECT_EQ(*table, c.expected) << c.name;
  }
}

// The ct0 cookie has to turn up twice, in the Cookie header and again as x-csrf-token.
TEST_F(CookieFileTest, BrowserExportSignsIn) {
  auto table = parseNetscapeCookies(write(
      "# Netscape HTTP Cookie File\n\n#HttpOnly_.x.com\tTRUE\t/\tTRUE\t1999999999\tauth_token\tA\n"
      ".x.com\tTRUE\t/\tTRUE\t1999999999\tct0\tC\n"));
  ASSERT_TRUE(table);
  HttpRequest request;
  addCookies(request, *table);
  EXPECT_EQ(request.header("Cookie"), "auth_token=A; ct0=C");
  EXPECT_EQ(request.header("x-csrf-token"), "C");
}

// The limit counts the name and the equals sign too: 2 + 65,533 is exactly 65,535 and passes, 2 +
// 65,534 is one too many. A carriage return counts as well, since it is trimmed only after the
// whole line was read: 2 + 65,532 + 1 just fits.
TEST_F(CookieFileTest, LineLengthLimit) {
  EXPECT_TRUE(parseNetscapeCookies(write("a=" + std::string(65533, 'x') + "\n")));
  EXPECT_TRUE(parseNetscapeCookies(write("a=" + std::string(65532, 'x') + "\r\n")));
  EXPECT_FALSE(parseNetscapeCookies(write("a=" + std::string(65534, 'x') + "\n")));
}

// A control character in a cookie would split the header it goes into.
TEST_F(CookieFileTest, SkipsLinesWithControlCharactersOrBadText) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"lone carriage return in a value", "ok=1\nct0=a\rX-Injected: 1\n"},
      {"carriage return in a netscape value", "ok=1\nd\tf\t/\tf\t0\tct0\ta\rb\n"},
      {"control character in a name", "ok=1\na\x01b=c\n"},
      {"delete character", "ok=1\na=b\x7F\n"},
      {"not UTF-8", "ok=1\na=caf\xE9\n"},
  };
  for (const auto& c : cases) {
    auto table = parseNetscapeCookies(write(c.content));
    ASSERT_TRUE(table) << c.name << ": " << table.error().message();
    EXPECT_EQ(*table, (CookieTable{{"ok", "1"}})) << c.name;
  }
}

// A user whose sign-in cookie was dropped must not go on as a guest without knowing why.
TEST_F(CookieFileTest, DroppedLinesAreCountedOnOneWarning) {
  struct Case {
    const char* name;
    std::string content;
    const char* printed;
  } cases[] = {
      {"none dropped", "# comment\nok=1\n", "[*] Loaded 1 cookies\n"},
      {"one dropped", "ok=1\nauth_token=a\rb\n",
       "[*] Loaded 1 cookies\n"
       "[!] Skipped 1 cookie line holding control characters or text that is not UTF-8\n"},
      {"two dropped", "auth_token=caf\xE9\nd\tf\t/\tf\t0\tct0\ta\x01\n",
       "[*] Loaded 0 cookies\n"
       "[!] Skipped 2 cookie lines holding control characters or text that is not UTF-8\n"},
  };
  for (const auto& c : cases) {
    const std::string file = write(c.content);
    tarnwick::testing::StringConsole console;
    EXPECT_TRUE(loadCookieFile(file, console)) << c.name;
    EXPECT_EQ(console.text(), c.printed) << c.name;
  }
}

TEST_F(CookieFileTest, RefusesBinaryAndOversizedFiles) {
  struct Case {
    const char* name;
    std::string content;
    std::string errorPart;
  } cases[] = {
      {"binary", std::string("a=1\n\x89PNG\0\0", 11), "binary data, not a cookie file"},
      {"larger than 10 MB", std::string(10 * 1024 * 1024 + 1, '\n'), "larger than"},
  };
  for (const auto& c : cases) {
    auto table = parseNetscapeCookies(write(c.content));
    ASSERT_FALSE(table) << c.name;
    EXPECT_NE(table.error().message().find(c.errorPart), std::string::npos)
        << c.name << ": " << table.error().message();
  }
  // An endless device ends at once instead of filling memory.
  if (std::filesystem::exists("/dev/zero")) {
    // The first byte read is already zero, so the reader stops before its line and file limits
    // matter.
    auto table = parseNetscapeCookies("/dev/zero");
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().message(), "/dev/zero: binary data, not a cookie file");
  }
}

// A folder may open as a stream and fail only when it is read, so just the failure is checked, not
// its message.
TEST_F(CookieFileTest, MissingFileOrFolderFails) {
  EXPECT_FALSE(parseNetscapeCookies("/nonexistent/cookies.txt"));
  EXPECT_FALSE(parseNetscapeCookies(std::filesystem::temp_directory_path().string()));
}

// Escaping works byte by byte: the two UTF-8 bytes of the accented letter become %C3%A9.
TEST(EscapePathSegment, KeepsOnlySafeBytes) {
  EXPECT_EQ(escapePathSegment("28_1AbC-._~$&+:=@"), "28_1AbC-._~$&+:=@");
  EXPECT_EQ(escapePathSegment("a/b;c,d?e f\xC3\xA9"), "a%2Fb%3Bc%2Cd%3Fe%20f%C3%A9");
}

}  // namespace
}  // namespace tarnwick
