/*
 * Tests the rules that decide whether a Space is recorded again, then the state file that carries
 * them across a restart. The first two tests drive a WatchState in memory with small made-up times
 * in place of a clock. The last two go through real files in a temporary folder: one checks that a
 * saved state comes back whole, the other that a damaged file is reported and not replaced by an
 * empty state.
 */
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
  state.started("1Done", "host", "/rec/a.m4a", 1);
  EXPECT_FALSE(state.mayRecord("1Done"));  // running, or left running by a watch that died
  state.finished("1Done", 2);
  EXPECT_FALSE(state.mayRecord("1Done"));

  state.started("1Flaky", "host", "/rec/b.m4a", 1);
  // Failures 1 to 3 each leave a try. Calling started in between must not reset the count, or the
  // fourth failure below would not be the last.
  for (int failure = 1; failure <= kMaxRetries; ++failure) {
    EXPECT_TRUE(state.failedEarly("1Flaky", 2)) << failure;
    EXPECT_TRUE(state.mayRecord("1Flaky"));
    state.started("1Flaky", "host", "/rec/b.m4a", 3);
  }
  EXPECT_FALSE(state.failedEarly("1Flaky", 4));
  EXPECT_FALSE(state.mayRecord("1Flaky"));

  // Stopped by the watch: recorded again, and what it saved is kept through a try that saves
  // nothing.
  state.started("1Stopped", "host", "/rec/c.m4a", 1);
  state.stopped("1Stopped", "/rec/c_partial.m4a", 2);
  EXPECT_TRUE(state.mayRecord("1Stopped"));
  state.started("1Stopped", "host", "/rec/d.m4a", 3);
  state.stopped("1Stopped", "", 4);
  EXPECT_EQ(state.entry("1Stopped")->partial, "/rec/c_partial.m4a");
}

// The file stays small whatever the uptime: Spaces that ended 30 days ago go, running ones and
// entries of older files (no end kept) stay.
TEST(WatchState, EntriesThatEndedLongAgoAreDropped) {
  // Spaces are kept for 30 days after their end: the one that ended on day 100 is gone by day 131,
  // the one from day 120 would stay until day 150. All start at 0, so only the end can make the
  // difference.
  constexpr std::int64_t kDay = 24 * 3600;
  WatchState state;
  state.started("1Old", "host", "/rec/old.m4a", 0);
  state.finished("1Old", 100 * kDay);
  state.started("1Recent", "host", "/rec/recent.m4a", 0);
  (void)state.failedEarly("1Recent", 120 * kDay);
  state.started("1Running", "host", "/rec/running.m4a", 0);
  // Read from JSON because the methods always set an end when a recording is over.
  auto older = WatchState::fromJson(
      R"({"spaces":{"1Undated":{"status":"finished","earlyFailures":0,"file":"/rec/u.m4a"}}})");
  ASSERT_TRUE(older) << older.error().message();

  state.dropOldEntries(131 * kDay);
  older->dropOldEntries(131 * kDay);
  EXPECT_EQ(state.entry("1Old"), nullptr);
  EXPECT_NE(state.entry("1Recent"), nullptr);
  EXPECT_NE(state.entry("1Running"), nullptr);
  EXPECT_NE(older->entry("1Undated"), nullptr);
  // The earlier call gave the undated entry day 131 as its end; one second past 30 days from there
  // it goes.
  older->dropOldEntries(131 * kDay + kEndedEntryKeepSec + 1);
  EXPECT_EQ(older->entry("1Undated"), nullptr);
}

TEST(WatchState, SavedStateIsReadBackAndLeavesNoTemporaryFile) {
  tarnwick::testing::TempWorkspace workspace;
  const std::string folder = (workspace.dir / "work").string();
  auto empty = loadWatchState(folder);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries().empty());

  WatchState state;
  // The quotes in the name check that the JSON is escaped on the way out and restored on the way
  // in.
  state.started("1Done", "host", folder + "/a \"quoted\" name.m4a", 1);
  state.finished("1Done", 2);
  state.started("1Flaky", "host", folder + "/b.m4a", 1);
  state.runsAs("1Flaky", 4242, 987654321);
  (void)state.failedEarly("1Flaky", 2);
  state.lookedUp("host", "12", 3);
  // An empty id, for a name the service does not know, has to survive the round trip too.
  state.lookedUp("gone", "", 3);
  state.polled(true, 5);
  state.noteFailure("cannot poll", 6);
  ASSERT_TRUE(saveWatchState(folder, state));
  ASSERT_TRUE(saveWatchState(folder, state));  // replaces the file it wrote
  auto loaded = loadWatchState(folder);
  ASSERT_TRUE(loaded) << loaded.error().message();
  // Comparing the JSON of both states covers every field that is saved.
  EXPECT_EQ(loaded->toJson(), state.toJson());
  EXPECT_FALSE(loaded->mayRecord("1Done"));
  EXPECT_TRUE(loaded->mayRecord("1Flaky"));
  // A default-made directory iterator marks the end, so this counts the files in the folder: the
  // state file alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(WatchState, ADamagedFileIsAnErrorNotAFreshStart) {
  // The first four texts are broken as a whole; each later one has a single bad id, name or value.
  for (const char* text :
       {"", "{", "[]", R"({"spaces":[]})", R"({"spaces":{"../x":{"status":"finished"}}})",
        R"({"spaces":{"1A":{"status":"lost"}}})",
        R"({"spaces":{"1A":{"status":"failed","earlyFailures":-1}}})",
        R"({"spaces":{"1A":{"status":"failed","earlyFailures":99}}})",
        R"({"spaces":{"1A":{"status":"finished","file":7}}})",
        R"({"spaces":{"1A":{"status":"recording","pid":-1}}})",
        R"({"spaces":{"1A":{"status":"recording","host":"../x"}}})",
        R"({"spaces":{},"hosts":{"bad name":{"id":"1"}}})",
        R"({"spaces":{},"hosts":{"host":{"id":"x1"}}})"}) {
    tarnwick::testing::TempWorkspace workspace;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before it is loaded.
    std::ofstream((workspace.dir / "work") / kStateFileName) << text;
    auto state = loadWatchState((workspace.dir / "work").string());
    EXPECT_FALSE(state) << text;
    if (!state) {
      // The wording tells a file that was read and refused from one that could not be read.
      EXPECT_NE(state.error().message().find("is damaged"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace tarnwick::watch
