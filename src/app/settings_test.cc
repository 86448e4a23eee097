/*
 * Checks how environment variables become settings and which values are refused. Each environment
 * test passes a small map to fromEnvironment, which hands loadEnvironmentSettings a lookup into
 * that map, so the variables of the machine running the tests have no influence. The tests then
 * compare the resulting fields and the full list of warnings, since a refused value must both
 * leave the default in place and be reported. Whole-number parsing is also tested directly.
 */
#include "app/settings.h"

#include <gmock/gmock.h>

#include <map>
#include <optional>
#include <string>

namespace tarnwick {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The settings as an environment of `variables` leaves them.
Settings fromEnvironment(const std::map<std::string, std::string>& variables) {
  Settings s;
  // A name that is not in the map is answered like an unset variable, so a test lists just the
  // variables it is about and the rest keep their defaults.
  loadEnvironmentSettings(s, [&](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
  return s;
}

struct PollIntervalCase {
  std::string name;
  std::string value;
  double expectedSec;
};

class PollIntervalFromEnvironment : public testing::TestWithParam<PollIntervalCase> {};

TEST_P(PollIntervalFromEnvironment, TakesOnlyPlainDecimalsInRange) {
  const Settings s = fromEnvironment({{"TARNWICK_POLL_INTERVAL", GetParam().value}});
  EXPECT_EQ(s.pollIntervalSec, GetParam().expectedSec);
  // An expected 5, the default, marks a refused value here. A new case that is accepted as 5 must
  // therefore be written exactly "5"; "5.0" would be expected to warn.
  if (GetParam().expectedSec == 5 && GetParam().value != "5") {
    EXPECT_THAT(s.environmentWarnings,
                ElementsAre("TARNWICK_POLL_INTERVAL is not a number of seconds from 0.05 to "
                            "3600; using 5"));
  } else {
    EXPECT_THAT(s.environmentWarnings, IsEmpty());
  }
}

// Both bounds are inclusive: 0.05 and 3600 pass, 0.01 and 3601 do not. "1e2", "0x10" and "+1"
// would be in range as 100, 16 and 1, so they are refused for their form alone.
INSTANTIATE_TEST_SUITE_P(
    Values, PollIntervalFromEnvironment,
    testing::Values(
        PollIntervalCase{"Decimal", "0.2", 0.2}, PollIntervalCase{"Smallest", "0.05", 0.05},
        PollIntervalCase{"OneHour", "3600", 3600}, PollIntervalCase{"TooSmall", "0.01", 5},
        PollIntervalCase{"OverAnHour", "3601", 5}, PollIntervalCase{"Exponent", "1e2", 5},
        PollIntervalCase{"Hexadecimal", "0x10", 5}, PollIntervalCase{"Infinite", "inf", 5},
        PollIntervalCase{"NotANumber", "nan", 5}, PollIntervalCase{"Signed", "+1", 5},
        PollIntervalCase{"LoneDot", "1.", 5}, PollIntervalCase{"TrailingText", "1s", 5}),
    [](const auto& test) { return test.param.name; });

// The range 1 to 64 is the one for segment concurrency; 0 and 65 lie just outside it.
TEST(WholeNumberSetting, TakesOnlyPlainNumbersInRange) {
  struct Case {
    const char* text;
    std::optional<int> expected;
  } cases[] = {{"1", 1},
               {"4", 4},
               {"64", 64},
               {"0", std::nullopt},
               {"65", std::nullopt},
               {"-2", std::nullopt},
               {"+2", std::nullopt},
               {"8x", std::nullopt},
               {"2.5", std::nullopt},
               {" 8", std::nullopt},
               {"0x10", std::nullopt},
               {"", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(parseWholeNumber(c.text, 1, 64), c.expected) << '"' << c.text << '"';
  }
}

TEST(EnvironmentSettings, IgnoredValuesAreNamedOnceEachAndKeepTheirDefaults) {
  const Settings s = fromEnvironment({{"TARNWICK_SEGMENT_CONCURRENCY", "0x10"},
                                      {"TARNWICK_STALL_LIMIT", "90"},
                                      {"TARNWICK_WEB_HOST", "web.example:8443"},
                                      {"SSL_CERT_FILE", "/ca.pem"}});
  // Hexadecimal 0x10 is also 16, so this line alone cannot tell a refusal from an accepted value;
  // the warning below does.
  EXPECT_EQ(s.segmentConcurrency, 16);
  EXPECT_EQ(s.stallLimitSec, 90);
  EXPECT_EQ(s.endpoints.webHost, "web.example:8443");
  EXPECT_EQ(s.caBundle, "/ca.pem");
  EXPECT_THAT(s.environmentWarnings,
              ElementsAre("TARNWICK_SEGMENT_CONCURRENCY is not a whole number from 1 to 64; "
                          "using 16"));
  // The overridden web host takes the place of x.com, port included, while the API host keeps its
  // default.
  EXPECT_THAT(s.transferPolicy().credentialHosts, ElementsAre("web.example:8443", "api.x.com"));
}

TEST(EnvironmentSettings, WatchSpeedupIsTakenOnlyFromOneUpwardAndOnlyForAStandIn) {
  EXPECT_EQ(
      fromEnvironment({{"TARNWICK_WATCH_SPEEDUP", "250"}, {"TARNWICK_API_HOST", "127.0.0.1:1"}})
          .watchSpeedup,
      250);
  const Settings real = fromEnvironment({{"TARNWICK_WATCH_SPEEDUP", "250"}});
  EXPECT_EQ(real.watchSpeedup, 1);
  EXPECT_THAT(real.environmentWarnings,
              ElementsAre("TARNWICK_WATCH_SPEEDUP is only for a stand-in of the service (with "
                          "TARNWICK_WEB_HOST or TARNWICK_API_HOST set); ignored"));
  // No host is set here either, yet the single warning is about the range, not about the missing
  // host.
  const Settings slower = fromEnvironment({{"TARNWICK_WATCH_SPEEDUP", "0.5"}});
  EXPECT_EQ(slower.watchSpeedup, 1);
  EXPECT_THAT(slower.environmentWarnings,
              ElementsAre("TARNWICK_WATCH_SPEEDUP is not a number from 1 to 10000; using 1"));
}

TEST(EnvironmentSettings, StaticHostAndQueryIdsAreTakenAndIdsChecked) {
  // The first id has 15 characters, all allowed. The second has exactly 10, long enough, so its
  // slashes, dots, "?" and "=" are what get it refused.
  const Settings s = fromEnvironment({{"TARNWICK_STATIC_HOST", "127.0.0.1:4431"},
                                      {"TARNWICK_QUERY_ID_UserByScreenName", "From_Browser-42"},
                                      {"TARNWICK_QUERY_ID_AudioSpaceById", "x/../y?z=1"}});
  EXPECT_EQ(s.endpoints.staticHost, "127.0.0.1:4431");
  EXPECT_EQ(s.graphQLCatalogueSettings().endpoints.staticHost, "127.0.0.1:4431");
  EXPECT_THAT(s.queryIds, ElementsAre(std::pair<const std::string, std::string>(
                              "UserByScreenName", "From_Browser-42")));
  EXPECT_THAT(s.environmentWarnings,
              ElementsAre("TARNWICK_QUERY_ID_AudioSpaceById is not a query id (10 to 64 letters, "
                          "digits, \"_\" or \"-\"); using the built-in or learned one"));
  // The static host never receives credentials.
  EXPECT_THAT(s.transferPolicy().credentialHosts, ElementsAre("x.com", "api.x.com"));
}

}  // namespace
}  // namespace tarnwick
