/*
 * Checks the wording of Windows error texts: system message, then number, or the number alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows_error-win32.h"

namespace tarnwick::platform {
namespace {

using ::testing::EndsWith;
using ::testing::Not;

TEST(WindowsErrorText, TheSystemsMessageWithoutItsFullStopThenTheNumber) {
  const std::string denied = windowsErrorText(ERROR_ACCESS_DENIED);
  EXPECT_THAT(denied, EndsWith(" (Windows error 5)"));
  // Starting with " (" would mean the message was empty.
  EXPECT_THAT(denied, Not(::testing::StartsWith(" (")));
  EXPECT_EQ(denied.find_first_of(".\r\n"), std::string::npos) << denied;
}

// 0x20000123 is 536870912 + 291, printed in decimal as 536871203.
TEST(WindowsErrorText, TheNumberAloneWhenTheSystemHasNoMessage) {
  // A code with the customer bit set: no system message.
  EXPECT_EQ(windowsErrorText(0x2000'0123), "Windows error 536871203");
  // Set right before the call, as later API calls may overwrite the thread's last error.
  SetLastError(ERROR_FILE_NOT_FOUND);
  const std::string notFound = lastErrorText("open x");
  EXPECT_THAT(notFound, ::testing::StartsWith("open x: "));
  EXPECT_THAT(notFound, EndsWith("(Windows error 2)"));
}

}  // namespace
}  // namespace tarnwick::platform
