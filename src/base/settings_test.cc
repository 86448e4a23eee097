/*
 * Checks how loadEnvironmentSettings reads the poll interval and how parseWholeNumber judges its
 * text. The interval cases go through the real process environment and a newly built Settings,
 * while the number cases call the parser directly.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tarnwick {
namespace {

struct PollIntervalCase {
  std::string name;
  std::string value;
  double expectedSec;
};

class PollIntervalFromEnvironment : public testing::TestWithParam<PollIntervalCase> {
 protected:
  // Runs after a failed expectation too, so no case leaves its value behind for later tests in the
  // process.
  ~PollIntervalFromEnvironment() override { ::unsetenv("TARNWICK_POLL_INTERVAL"); }
};

TEST_P(PollIntervalFromEnvironment, TakesOnlyFiniteValuesInRange) {
  ::setenv("TARNWICK_POLL_INTERVAL", GetParam().value.c_str(), 1);
  // A new record rather than the process-wide one, so a refused value shows as the untouched
  // default of 5.
  Settings s;
  loadEnvironmentSettings(s);
  EXPECT_EQ(s.pollIntervalSec, GetParam().expectedSec);
}

// Both bounds count as in range. strtod reads "inf" and "nan" as numbers, so only the finite and
// range checks can refuse them; "1s" fails because reading stops at the "s".
INSTANTIATE_TEST_SUITE_P(Values, PollIntervalFromEnvironment,
                         testing::Values(PollIntervalCase{"Decimal", "0.2", 0.2},
                                         PollIntervalCase{"Smallest", "0.05", 0.05},
                                         PollIntervalCase{"OneHour", "3600", 3600},
                                         PollIntervalCase{"TooSmall", "0.01", 5},
                                         PollIntervalCase{"OverAnHour", "3601", 5},
                                         PollIntervalCase{"Huge", "1e300", 5},
                                         PollIntervalCase{"Infinite", "inf", 5},
                                         PollIntervalCase{"NotANumber", "nan", 5},
                                         PollIntervalCase{"TrailingText", "1s", 5}),
                         [](const auto& info) { return info.param.name; });

// "8x" and "2.5" yield 8 and 2 but leave text over, which refuses them; " 8" fails as
// std::from_chars skips no white space, and "-2" reads as -2, below the least.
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
               {"8x", std::nullopt},
               {"2.5", std::nullopt},
               {" 8", std::nullopt},
               {"", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(parseWholeNumber(c.text, 1, 64), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace tarnwick
