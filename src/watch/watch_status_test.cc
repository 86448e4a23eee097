/*
 * Compares the whole text of statusReport with expected strings, once for a state filled through
 * WatchState calls and once for an empty state without a pid. All times are offsets from one fixed
 * kNow, so the printed UTC times and durations are exact.
 */
#include "watch/watch_status.h"

#include <gtest/gtest.h>

namespace tarnwick::watch {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15 08:00:00 UTC

TEST(WatchStatus, TellsHostsThePollRunningRecordingsAndFailures) {
  WatchState state;
  state.lookedUp("alpha", "1", kNow - 600);
  state.lookedUp("ghost", "", kNow - 600);
  state.started("1Talk", "alpha", "/rec/talk.m4a", kNow - 725);
  // Finished before the report, so it must be missing from the list of running recordings; 1Talk,
  // begun 725 s ago, shows as 12m05s.
  state.started("1Done", "alpha", "/rec/done.m4a", kNow - 5000);
  state.finished("1Done", kNow - 4000);
  state.polled(true, kNow - 30);
  // The raw escape byte must come out as the visible text \x1B, not reach the terminal.
  state.noteFailure("cannot poll the live Spaces: HTTP 503\x1b[2J", kNow - 90);
  EXPECT_EQ(statusReport("/rec", state, "4242", kNow),
            "Watch of /rec: running (pid 4242)\n"
            "Hosts: 1 looked up, unknown to the service: @ghost\n"
            "Last poll: 2027-01-15 07:59:30 UTC, OK\n"
            "Recording now:\n"
            "  @alpha 1Talk: /rec/talk.m4a (for 12m05s)\n"
            "Last failures:\n"
            "  2027-01-15 07:58:30 UTC cannot poll the live Spaces: HTTP 503\\x1B[2J\n");
  EXPECT_EQ(statusReport("/rec", WatchState(), std::nullopt, kNow),
            "Watch of /rec: not running\n"
            "Hosts: 0 looked up\n"
            "Last poll: never\n"
            "Recording now: nothing\n");
}

}  // namespace
}  // namespace tarnwick::watch
