/*
 * Runs one table of spellings through volumeLength and isAbsolute, covering drives, shares and
 * near misses.
 */
#include "naming/windows_path_syntax.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarnwick::naming::windows_path_syntax {
namespace {

TEST(WindowsPathSyntax, VolumeAndAbsoluteness) {
  const struct {
    std::string_view path;
    // For "\\host\share" this is 2 + 4 + 1 + 5 = 12; the separator after the share is not counted.
    std::size_t volume;
    // Differs from "has a volume" for "C:" and "C:rec\out.m4a", which have one and are still
    // relative.
    bool absolute;
  } cases[] = {
      {"C:\\rec\\out.m4a", 2, true},
      {"c:/rec", 2, true},
      {"C:rec\\out.m4a", 2, false},  // relative to the drive's working directory
      {"C:", 2, false},
      {"\\\\host\\share\\rec", 12, true},
      {"//host/share", 12, true},
      {"\\\\host\\", 0, false},
      {"\\\\host", 0, false},
      {"\\\\.\\pipe\\x", 0, false},
      {"\\\\\\x\\y", 0, false},
      {"\\rec\\out.m4a", 0, false},
      {"1:\\rec", 0, false},
      {"rec/out.m4a", 0, false},
      {"", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(volumeLength(c.path), c.volume) << c.path;
    EXPECT_EQ(isAbsolute(c.path), c.absolute) << c.path;
  }
}

}  // namespace
}  // namespace tarnwick::naming::windows_path_syntax
