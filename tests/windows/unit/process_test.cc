// The Windows process runner, run for real under Wine against probe_child.exe (PROBE_CHILD):
// the search with PATHEXT, arguments arriving unchanged, exit codes up to NTSTATUS values,
// batch files refused, and an interrupt's stop of the running child.
#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/wide_text-win32.h"
#include "windows_fixture.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;
using windows_testing::ScopedEnvironment;
using windows_testing::TempFolder;

// The folder of probe_child.exe as the only PATH entry, with the usual PATHEXT.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto child = ScopedEnvironment::get(L"PROBE_CHILD");
    ASSERT_TRUE(child) << "PROBE_CHILD names probe_child.exe";
    probe = fs::path(*child);
    environment.set(L"PATH", probe.parent_path().wstring());
    environment.set(L"PATHEXT", L".COM;.EXE;.BAT;.CMD");
  }

  // Runs probe_child by its bare name, recording `args`; the arguments it received.
  std::vector<std::string> recordedArguments(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"record", (folder.path / "args").string(), "0"};
    all.insert(all.end(), args.begin(), args.end());
    const auto status = runProcess("probe_child", all);
    EXPECT_TRUE(status && status->success()) << (status ? "" : status.error().message());
    std::ifstream file(folder.path / "args", std::ios::binary);
    const std::string recorded{std::istreambuf_iterator<char>(file), {}};
    std::vector<std::string> received;
    std::stringstream items(recorded);
    for (std::string item; std::getline(items, item, '\0');) received.push_back(item);
    return received;
  }

  fs::path probe;
  TempFolder folder;
  ScopedEnvironment environment;
};

TEST_F(ProcessTest, FindsTheProgramWithThePathextExtensions) {
  const auto found = findExecutable("probe_child");
  ASSERT_TRUE(found);
  EXPECT_TRUE(fs::equivalent(widen(*found), probe)) << *found;

  environment.set(L"PATHEXT", L".COM;.BAT");
  EXPECT_FALSE(findExecutable("probe_child"));
  const auto status = runProcess("probe_child", {});
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), ::testing::HasSubstr("executable file not found"));
}

TEST_F(ProcessTest, PassesEveryArgumentUnchanged) {
  const std::vector<std::string> args = {"plain",
                                         "two words",
                                         "",
                                         "quote\"inside",
                                         "trailing\\",
                                         "back\\\\\"slash",
                                         "\\\\host\\share",
                                         "tab\there",
                                         "%PATH%",
                                         "a&b|c>d^e",
                                         "M\xC3\xBCller \xE2\x9C\x93"};
  EXPECT_EQ(recordedArguments(args), args);
}

TEST_F(ProcessTest, ReturnsTheExitCodeWhole) {
  for (const unsigned code : {0u, 3u, 255u, 256u, 65536u, 0xC0000135u}) {
    const auto status = runProcess(
        "probe_child", {"record", (folder.path / "args").string(), std::to_string(code)});
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(static_cast<unsigned>(status->code), code);
    EXPECT_EQ(status->success(), code == 0);
  }
}

TEST_F(ProcessTest, RefusesBatchFiles) {
  std::ofstream(folder.path / "script.bat") << "@echo off\r\n";
  environment.set(L"PATH", folder.path.wstring());
  for (const std::string& program :
       {(folder.path / "script.bat").string(), std::string("script")}) {
    const auto status = runProcess(program, {});
    ASSERT_FALSE(status) << program;
    EXPECT_THAT(status.error().message(), ::testing::HasSubstr("batch files are not run"));
  }
}

// Both streams through pipes, in a process group of its own; the waiting thread takes its turns,
// and a stop (only its token set) ends a child that does not end by itself.
TEST_F(ProcessTest, ReadsBothStreamsThroughPipesAndStopsOnTheToken) {
  std::vector<std::string> output;
  std::vector<std::string> error;
  const auto said =
      runProcess("probe_child", {"say", "two words", "7"},
                 {.outputLine = [&](std::string_view line) { output.emplace_back(line); },
                  .errorLine = [&](std::string_view line) { error.emplace_back(line); },
                  .ownProcessGroup = true});
  ASSERT_TRUE(said) << said.error().message();
  EXPECT_EQ(said->code, 7);
  EXPECT_THAT(output, ::testing::ElementsAre("two words"));
  EXPECT_THAT(error, ::testing::ElementsAre("two words"));

  std::stop_source stop;
  const fs::path started = folder.path / "started";
  const auto hung = runProcess("probe_child", {"hang", started.string()},
                               {.stop = stop.get_token(),
                                .whileWaiting =
                                    [&] {
                                      if (fs::exists(started)) stop.request_stop();
                                    },
                                .ownProcessGroup = true});
  ASSERT_FALSE(hung);
  EXPECT_THAT(hung.error().message(), ::testing::HasSubstr("stopped"));
}

// An interrupt stops the child that is running, and no child starts afterwards. Both change
// the process for good, so they run in a child of the test.
void stopWhileAChildRuns(const fs::path& folder) {
  const fs::path started = folder / "started";
  Result<ExitStatus> hung = fail("not run");
  std::thread runner([&] { hung = runProcess("probe_child", {"hang", started.string()}); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stopChildProcesses();
  runner.join();
  const bool stopped = hung && hung->code == ERROR_OPERATION_ABORTED;
  const auto later = runProcess("probe_child", {"record", (folder / "args").string(), "0"});
  const bool refused =
      !later && later.error().message().find("the program is ending") != std::string::npos;
  std::exit(stopped && refused ? 0 : 1);
}

TEST_F(ProcessTest, StopEndsTheRunningChildAndStartsNoOther) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stopWhileAChildRuns(folder.path), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarnwick::platform
