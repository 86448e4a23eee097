// The watch's state over a simulated year: 20 Spaces a day among 200 hosts, each recorded for an
// hour, the state written after every change as the watch writes it. Prints, month by month,
// how many entries the state holds, the size of its file and the process's resident memory, so
// that both stay flat however long the watch runs. Prints figures; it is not a test.
// Usage: watch_state_year [days]
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "watch/watch_state.h"

namespace {

// Resident memory in KB, from /proc/self/status; 0 where there is none.
long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using tarnwick::watch::WatchState;
  const int days = argc > 1 ? std::atoi(argv[1]) : 365;
  constexpr std::int64_t kStart = 1'800'000'000, kDay = 24 * 3600;
  constexpr int kSpacesPerDay = 20, kHosts = 200;
  WatchState state;
  for (int host = 0; host < kHosts; ++host) {
    state.lookedUp("host" + std::to_string(host), std::to_string(5000000 + host), kStart);
  }
  fmt::print("{:>5} {:>8} {:>12} {:>10}\n", "day", "entries", "file bytes", "RSS KB");
  std::size_t written = 0;
  long space = 0;
  for (int day = 1; day <= days; ++day) {
    for (int i = 0; i < kSpacesPerDay; ++i, ++space) {
      const std::int64_t at = kStart + day * kDay + i * (kDay / kSpacesPerDay);
      const std::string id = fmt::format("1Space{:08}", space);
      const std::string host = "host" + std::to_string(space % kHosts);
      state.started(id, host, fmt::format("/home/me/spaces/a-long-title-of-a-talk_{}.m4a", id), at);
      state.runsAs(id, 100000 + space, 123456789);
      state.dropOldEntries(at);
      written = state.toJson().size();
      state.finished(id, at + 3600);
      state.dropOldEntries(at + 3600);
      written = state.toJson().size();
    }
    if (day % 30 == 0 || day == days) {
      fmt::print("{:>5} {:>8} {:>12} {:>10}\n", day, state.entries().size(), written,
                 residentKb());
    }
  }
  return 0;
}
