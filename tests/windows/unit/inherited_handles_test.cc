// Handles this program has open as inheritable (as libraries may open theirs) stay out of every
// child: a watch's recording must not hold the watch's files, nor ffmpeg the chat's. Run under
// Wine against probe_child.exe (PROBE_CHILD), which says whether a handle value is open in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/child_process.h"
#include "platform/process.h"
#include "platform/unique_handle-win32.h"
#include "platform/wide_text-win32.h"
#include "windows_fixture.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;
using windows_testing::readAll;
using windows_testing::ScopedEnvironment;
using windows_testing::TempFolder;

// Runs `program` with `args` and waits for its end; false when it could not be started.
using Starter = std::function<bool(const std::string& program, const std::vector<std::string>& args,
                                   const fs::path& folder)>;

struct StartCase {
  const char* name;
  Starter start;
  const char* expected;  // what the child says of the handle
};

bool runWithTheRunner(const std::string& program, const std::vector<std::string>& args,
                      const fs::path&) {
  const auto status = runProcess(program, args);
  return status && status->success();
}

bool startAsAWatchRecording(const std::string& program, const std::vector<std::string>& args,
                            const fs::path& folder) {
  auto child = startChildProcess(program, args, (folder / "child.log").string());
  if (!child) return false;
  for (int look = 0; look < 6000; ++look) {  // up to a minute
    if (auto status = (*child)->exitStatus()) return status->code == 0;
    Sleep(10);
  }
  return false;
}

// The probe's own check, shown able to see an inherited handle: a child started the plain way
// inherits every inheritable handle.
bool startInheritingEverything(const std::string& program, const std::vector<std::string>& args,
                               const fs::path&) {
  std::wstring commandLine = L"\"" + widen(program) + L"\"";
  for (const std::string& arg : args) commandLine += L" \"" + widen(arg) + L"\"";
  STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &started)) {
    return false;
  }
  const UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  DWORD code = 1;
  return WaitForSingleObject(process.get(), 60'000) == WAIT_OBJECT_0 &&
         GetExitCodeProcess(process.get(), &code) && code == 0;
}

class InheritedHandles : public ::testing::TestWithParam<StartCase> {};

TEST_P(InheritedHandles, OnlyTheStandardOnesReachAChild) {
  const auto probe = ScopedEnvironment::get(L"PROBE_CHILD");
  ASSERT_TRUE(probe) << "PROBE_CHILD names probe_child.exe";
  TempFolder folder;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const UniqueHandle held(CreateFileW((folder.path / "held").c_str(), GENERIC_WRITE, 0,
                                      &inheritable, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.valid());
  const fs::path said = folder.path / "said";
  const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(held.get()));
  ASSERT_TRUE(GetParam().start(narrow(*probe), {"handle", value, said.string()}, folder.path));
  EXPECT_EQ(readAll(said), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, InheritedHandles,
    ::testing::Values(StartCase{"ProcessRunner", runWithTheRunner, "closed"},
                      StartCase{"WatchRecording", startAsAWatchRecording, "closed"},
                      StartCase{"PlainCreateProcess", startInheritingEverything, "open"}),
    [](const ::testing::TestParamInfo<StartCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tarnwick::platform
