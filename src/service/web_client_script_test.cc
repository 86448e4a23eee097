/*
 * Tests of how the main script's address is found in a page, checked against the static host and
 * cut down to a file name, and of how an operation's query id and feature switches are then read
 * from the script's text. kPage serves the page tests; scriptWith() and entry() build small
 * scripts for the rest. Nothing is fetched.
 */
#include "service/web_client_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A page as the service's web host serves it: a vendor script before the main one.
constexpr char kPage[] =
    R"(<html><head><link rel="preload" as="script" crossorigin="anonymous" )"
    R"(href="https://abs.twimg.com/responsive-web/client-web/vendor.3b1d8e2f.js" nonce="n"/>)"
    R"(<script>window.__INITIAL_STATE__={"featureSwitch":{"defaultConfig":)"
    R"({"spaces_new":{"value":true},"spaces_off":{"value":false}}}};</script>)"
    R"(<script type="text/javascript" charset="utf-8" nonce="n" crossorigin="anonymous" )"
    R"(src="https://abs.twimg.com/responsive-web/client-web/main.5f3a9c1e.js"></script>)";

TEST(MainScriptAddress, IsTheMainScriptThePageLoads) {
  // The vendor address stands earlier in kPage and in the same folder, so a search that took the
  // first script there would return vendor.3b1d8e2f.js and fail here.
  EXPECT_EQ(mainScriptAddress(kPage),
            "https://abs.twimg.com/responsive-web/client-web/main.5f3a9c1e.js");
  // Single quotes work as well as double ones, and an address without a scheme comes back as
  // written: completing it is left to scriptOnStaticHost().
  EXPECT_EQ(
      mainScriptAddress(R"(<script src='//abs.twimg.com/responsive-web/client-web/main.a1.js'>)"),
      "//abs.twimg.com/responsive-web/client-web/main.a1.js");
  // A map file or a name of another shape is no main script.
  EXPECT_EQ(mainScriptAddress(R"("https://abs.twimg.com/responsive-web/client-web/main.a1.js.map" )"
                              R"("https://abs.twimg.com/responsive-web/client-web/main..js")"),
            std::nullopt);
  EXPECT_EQ(mainScriptAddress("<html>Something went wrong</html>"), std::nullopt);
}

// The host must match whole, apart from letter case: abs.twimg.com.evil.example begins with the
// right name and is still refused, as are another port, a user name before the host and a path
// with something ahead of /responsive-web/. An address starting with "//" is completed to https,
// but plain http is refused rather than upgraded.
TEST(MainScriptAddress, CountsOnlyOnTheStaticHostOverHttps) {
  struct Case {
    const char* address;
    const char* absolute;  // nullptr: refused
  } cases[] = {
      {"https://abs.twimg.com/responsive-web/client-web/main.a1.js",
       "https://abs.twimg.com/responsive-web/client-web/main.a1.js"},
      {"https://ABS.twimg.com/responsive-web/client-web/main.a1.js",
       "https://ABS.twimg.com/responsive-web/client-web/main.a1.js"},
      {"//abs.twimg.com/responsive-web/client-web/main.a1.js",
       "https://abs.twimg.com/responsive-web/client-web/main.a1.js"},
      {"http://abs.twimg.com/responsive-web/client-web/main.a1.js", nullptr},
      {"https://abs.twimg.com.evil.example/responsive-web/client-web/main.a1.js", nullptr},
      {"https://evil.example/responsive-web/client-web/main.a1.js", nullptr},
      {"https://abs.twimg.com:8443/responsive-web/client-web/main.a1.js", nullptr},
      {"https://abs.twimg.com/other/responsive-web/client-web/main.a1.js", nullptr},
      {"https://user@abs.twimg.com/responsive-web/client-web/main.a1.js", nullptr},
      {"/responsive-web/client-web/main.a1.js", nullptr},
  };
  for (const Case& c : cases) {
    auto checked = scriptOnStaticHost(c.address, "abs.twimg.com");
    if (c.absolute == nullptr) {
      // ASSERT ends the test here, since error() may be read only on a failed result.
      ASSERT_FALSE(checked) << c.address;
      EXPECT_THAT(checked.error().message(), HasSubstr("not a script on https://abs.twimg.com/"));
    } else {
      ASSERT_TRUE(checked) << c.address << ": " << checked.error().message();
      EXPECT_EQ(*checked, c.absolute);
    }
  }
  // The port is part of the host: 4431 passes because the second argument names it, while 8443
  // above is refused against a host given without one.
  EXPECT_TRUE(scriptOnStaticHost("https://127.0.0.1:4431/responsive-web/client-web/main.a1.js",
                                 "127.0.0.1:4431"));
  EXPECT_EQ(scriptFileName("https://abs.twimg.com/responsive-web/client-web/main.a1.js"),
            "main.a1.js");
}

// A minified script: the wanted entry among others, one of them with a name it starts with.
std::string scriptWith(const std::string& entries) {
  // The longer name AudioSpaceByRestId comes first, with an id and a switch of its own, so
  // matching by prefix would return the wrong id. The last function holds a brace inside a string,
  // which a plain count of braces would get wrong.
  return R"((self.webpackChunk=self.webpackChunk||[]).push([["main"],{1:e=>{e.exports={)"
         R"(queryId:"rest0000000000000000aa",operationName:"AudioSpaceByRestId",)"
         R"(operationType:"query",metadata:{featureSwitches:["other"],fieldToggles:[]}}},)" +
         entries + R"(3:(e,t,n)=>{var r=n(2784);r.a("}")}}]);)";
}

// `switches` is pasted in as script text, quotes included, so a case can pass something that is no
// string at all, such as e.flag.
std::string entry(const std::string& id, const std::string& switches = R"("a_b","c")") {
  return R"(2:e=>{e.exports={queryId:")" + id +
         R"(",operationName:"AudioSpaceById",operationType:"query",metadata:{featureSwitches:[)" +
         switches + R"(],fieldToggles:["x"]}}},)";
}

TEST(ScriptOperation, IsReadFromItsOwnEntry) {
  auto found = findScriptOperation(scriptWith(entry("New_Id-0123456789")), "AudioSpaceById");
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->queryId, "New_Id-0123456789");
  EXPECT_THAT(found->switches, ElementsAre("a_b", "c"));
  // The same entry twice (two bundles naming it alike) is no contradiction.
  EXPECT_TRUE(findScriptOperation(
      scriptWith(entry("New_Id-0123456789") + entry("New_Id-0123456789")), "AudioSpaceById"));
}

// Each row names a part of the message its script must cause. "missing" still holds
// AudioSpaceByRestId, so it also shows that a longer name does not count. "twice" differs from the
// accepted repeat above only in its ids: two different ones leave no way to choose.
TEST(ScriptOperation, ThatCannotBeTrustedIsRefusedSayingWhy) {
  struct Case {
    const char* name;
    std::string script;
    const char* error;
  } cases[] = {
      {"missing", scriptWith(""), "does not name AudioSpaceById"},
      {"twice", scriptWith(entry("New_Id-0123456789") + entry("Other_Id-0123456789")),
       "names AudioSpaceById twice"},
      {"bad characters", scriptWith(entry("abc\\u0022<script>")), "which is not one"},
      {"too short", scriptWith(entry("abc")), "which is not one"},
      {"no id", scriptWith(R"(2:e=>{e.exports={operationName:"AudioSpaceById"}},)"),
       "gives AudioSpaceById no query id"},
      {"bad switch", scriptWith(entry("New_Id-0123456789", R"("ok","Bad-One")")),
       "a feature switch that is not one"},
      {"switch not a string", scriptWith(entry("New_Id-0123456789", "e.flag")),
       "a feature switch that is not one"},
      {"entry never ends",
       "{operationName:\"AudioSpaceById\",queryId:\"New_Id-0123456789\"" + std::string(70000, 'x'),
       "cannot be read"},
  };
  // The last row has both the name and a well-formed id, yet its brace never closes, so it must
  // end in an error rather than a partial result.
  for (const Case& c : cases) {
    auto found = findScriptOperation(c.script, "AudioSpaceById");
    ASSERT_FALSE(found) << c.name;
    EXPECT_THAT(found.error().message(), HasSubstr(c.error)) << c.name;
  }
}

// A switch that is off and a switch that is not found are different answers: false and nullopt. A
// value other than true or false, such as "yes", counts as not found instead of being converted.
TEST(FeatureSwitchValue, IsWhatTheWebClientConfigurationSays) {
  EXPECT_EQ(featureSwitchValue(kPage, "spaces_new"), true);
  EXPECT_EQ(featureSwitchValue(kPage, "spaces_off"), false);
  EXPECT_EQ(featureSwitchValue(kPage, "spaces_unknown"), std::nullopt);
  EXPECT_EQ(featureSwitchValue(R"("odd":{"value":"yes"})", "odd"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
