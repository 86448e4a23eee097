#include "service/body_buffer.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

std::string pattern(std::size_t bytes, char first) {
  std::string text(bytes, ' ');
  for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

// Whatever the pieces, the body comes back whole and in order.
TEST(BodyBuffer, GivesBackTheBodyAsReceived) {
  struct Case {
    const char* name;
    std::size_t announced;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {"empty", 0, {}},
      {"small, unannounced", 0, {5, 7, 11}},
      {"past several growth steps", 0, {16384, kBodyGrowthStep, kBodyGrowthStep + 3, 16384}},
      {"announced and kept to", 40000, {16384, 16384, 7232}},
      {"more than announced", 100, {60, 60, kBodyGrowthStep}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyBuffer buffer;
    buffer.expect(c.announced);
    std::string expected;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const std::string piece = pattern(c.pieces[i], static_cast<char>('a' + i));
      buffer.append(piece);
      expected += piece;
      EXPECT_EQ(buffer.size(), expected.size());
    }
    EXPECT_EQ(buffer.take(), expected);
    EXPECT_EQ(buffer.size(), 0u);
  }
}

// An announced length is room taken once: the body is not moved while it arrives.
TEST(BodyBuffer, AnnouncedLengthIsTheOnlyRoomTaken) {
  BodyBuffer buffer;
  buffer.expect(3 * kBodyGrowthStep);
  buffer.append(pattern(16384, 'a'));
  const std::string first = buffer.take();
  EXPECT_GE(first.capacity(), 3 * kBodyGrowthStep);
}

}  // namespace
}  // namespace tarnwick
