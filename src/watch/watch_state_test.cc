#include "watch/watch_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_workspace.h"

namespace tarnwick::watch {
namespace {

TEST(WatchState, ASpaceIsRecordedOnceUnlessItFailedEarlyAtMostThreeTimes) {
  WatchState state;
  EXPECT_TRUE(state.mayRecord("1Done"));
  state.started("1Done", "/rec/a.m4a");
  EXPECT_FALSE(state.mayRecord("1Done"));  // running, or left running by a watch that died
  state.finished("1Done");
  EXPECT_FALSE(state.mayRecord("1Done"));

  state.started("1Flaky", "/rec/b.m4a");
  for (int failure = 1; failure <= kMaxRetries; ++failure) {
    EXPECT_TRUE(state.failedEarly("1Flaky")) << failure;
    EXPECT_TRUE(state.mayRecord("1Flaky"));
    state.started("1Flaky", "/rec/b.m4a");
  }
  EXPECT_FALSE(state.failedEarly("1Flaky"));
  EXPECT_FALSE(state.mayRecord("1Flaky"));
}

TEST(WatchState, SavedStateIsReadBackAndLeavesNoTemporaryFile) {
  tarnwick::testing::TempWorkspace workspace;
  const std::string folder = (workspace.dir / "work").string();
  auto empty = loadWatchState(folder);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries().empty());

  WatchState state;
  state.started("1Done", folder + "/a \"quoted\" name.m4a");
  state.finished("1Done");
  state.started("1Flaky", folder + "/b.m4a");
  (void)state.failedEarly("1Flaky");
  ASSERT_TRUE(saveWatchState(folder, state));
  ASSERT_TRUE(saveWatchState(folder, state));  // replaces the file it wrote
  auto loaded = loadWatchState(folder);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->toJson(), state.toJson());
  EXPECT_FALSE(loaded->mayRecord("1Done"));
  EXPECT_TRUE(loaded->mayRecord("1Flaky"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(WatchState, ADamagedFileIsAnErrorNotAFreshStart) {
  for (const char* text :
       {"", "{", "[]", R"({"spaces":[]})", R"({"spaces":{"../x":{"status":"finished"}}})",
        R"({"spaces":{"1A":{"status":"lost"}}})",
        R"({"spaces":{"1A":{"status":"failed","earlyFailures":-1}}})",
        R"({"spaces":{"1A":{"status":"failed","earlyFailures":99}}})",
        R"({"spaces":{"1A":{"status":"finished","file":7}}})"}) {
    tarnwick::testing::TempWorkspace workspace;
    std::ofstream((workspace.dir / "work") / kStateFileName) << text;
    auto state = loadWatchState((workspace.dir / "work").string());
    EXPECT_FALSE(state) << text;
    if (!state) {
      EXPECT_NE(state.error().message().find("is damaged"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace tarnwick::watch
