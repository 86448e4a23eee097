// Running a child and reading what it says, on POSIX systems (Windows has its own under
// tests/windows/unit/): both streams through pipes at once, a process group of its own, the
// waiting thread's turns and the stop.
#ifndef _WIN32
#include "platform/process.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarnwick::platform {
namespace {

using ::testing::ElementsAre;

struct Captured {
  std::vector<std::string> output;
  std::vector<std::string> error;
};

Result<ExitStatus> runCapturing(const std::string& script, Captured& captured,
                                ProcessOptions options = {}) {
  options.outputLine = [&](std::string_view line) { captured.output.emplace_back(line); };
  options.errorLine = [&](std::string_view line) { captured.error.emplace_back(line); };
  return runProcess("/bin/sh", {"-c", script}, options);
}

TEST(RunProcess, HandsOverEachStreamLineByLine) {
  Captured captured;
  auto status = runCapturing("printf 'a\\r\\nb\\n\\nc'; printf 'e1\\ne2\\n' >&2; exit 3", captured);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->code, 3);
  EXPECT_THAT(captured.output, ElementsAre("a", "b", "", "c"));
  EXPECT_THAT(captured.error, ElementsAre("e1", "e2"));
}

// A child that fills the pipe of its standard error before it writes anything else would wait
// for ever for a reader of one pipe at a time. Lines without end come in pieces.
TEST(RunProcess, ReadsBothStreamsAtOnce) {
  constexpr std::size_t kBytes = 1'000'000;  // far more than a pipe holds
  const std::string script = "head -c " + std::to_string(kBytes) +
                             " /dev/zero | tr '\\0' e >&2; head -c " + std::to_string(kBytes) +
                             " /dev/zero | tr '\\0' o";
  Captured captured;
  auto status = runCapturing(script, captured);
  ASSERT_TRUE(status) << status.error().message();
  for (const auto* stream : {&captured.output, &captured.error}) {
    std::size_t total = 0;
    for (const std::string& piece : *stream) {
      EXPECT_LE(piece.size(), kChildLineMaxBytes);
      total += piece.size();
    }
    EXPECT_EQ(total, kBytes);
  }
}

TEST(RunProcess, StartsTheChildInAProcessGroupOfItsOwnWhenAsked) {
  // The shell's process id, then its process group (the fifth field of its stat line).
  const std::string script = "echo $$; cut -d' ' -f5 /proc/$$/stat";
  for (bool own : {false, true}) {
    Captured captured;
    auto status = runCapturing(script, captured, {.ownProcessGroup = own});
    ASSERT_TRUE(status) << status.error().message();
    ASSERT_EQ(captured.output.size(), 2u);
    const std::string group = own ? captured.output[0] : std::to_string(::getpgrp());
    EXPECT_EQ(captured.output[1], group) << (own ? "its own group" : "this program's group");
  }
}

// The waiting thread takes its turns while the child runs, and a stop then ends the child.
TEST(RunProcess, TheWaitingThreadTakesItsTurnsAndAStopEndsTheChild) {
  std::stop_source stop;
  int turns = 0;
  Captured captured;
  auto status = runCapturing("echo started; exec tail -f /dev/null", captured,
                             {.stop = stop.get_token(),
                              .whileWaiting =
                                  [&] {
                                    if (++turns == 5) stop.request_stop();
                                  },
                              .ownProcessGroup = true});
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), ::testing::HasSubstr("stopped"));
  EXPECT_GE(turns, 5);
}

}  // namespace
}  // namespace tarnwick::platform
#endif
