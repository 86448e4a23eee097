#include "base/settings.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(SegmentConcurrencySetting, TakesWholeNumbersFromOneTo64) {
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
    EXPECT_EQ(parseSegmentConcurrency(c.text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace tarnwick
