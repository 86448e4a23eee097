/*
 * Builds the text of the status report from a WatchState, the lock's holder and the current time,
 * all passed in, so it reads no file or clock itself. Text from the lock and the state file is
 * escaped where it could hold control characters, which might otherwise break lines or steer the
 * terminal.
 */
#include "watch/watch_status.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "base/outside_text.h"
#include "watch/watch_events.h"

namespace tarnwick::watch {

// Independent of the local time zone: 86400 gives "1970-01-02 00:00:00 UTC".
std::string utcText(std::int64_t unixSeconds) {
  return fmt::format("{:%Y-%m-%d %H:%M:%S} UTC",
                     fmt::gmtime(static_cast<std::time_t>(unixSeconds)));
}

std::string statusReport(const std::string& folder, const WatchState& state,
                         const std::optional<std::string>& holder, std::int64_t unixNow) {
  std::string out = "Watch of " + folder + ": ";
  if (!holder) {
    out += "not running\n";
  } else if (holder->empty()) {
    out += "running\n";
  } else {
    out += "running (pid " + escapeControlCharacters(*holder) + ")\n";
  }

  std::size_t known = 0;
  std::string unknown;
  for (const auto& [name, host] : state.hosts()) {
    // An empty id marks a name the service did not know; such hosts are listed by name and left
    // out of the count.
    if (!host.id.empty()) {
      ++known;
    } else {
      unknown += (unknown.empty() ? "" : ", ") + ("@" + name);
    }
  }
  out += fmt::format("Hosts: {} looked up", known);
  if (!unknown.empty()) out += ", unknown to the service: " + unknown;
  out += "\n";

  out += "Last poll: ";
  // Zero is the value of a state that has never polled.
  if (state.lastPollAt() == 0) {
    out += "never\n";
  } else {
    out += utcText(state.lastPollAt()) + (state.lastPollOk() ? ", OK\n" : ", failed\n");
  }

  std::string running;
  for (const auto& [id, entry] : state.entries()) {
    // This is the state's last word; after a watch died, an entry may still say so.
    if (entry.status != SpaceStatus::kRecording) continue;
    running +=
        fmt::format("  @{} {}: {} (for {})\n", entry.host, id, escapeControlCharacters(entry.file),
                    durationText(std::chrono::seconds(unixNow - entry.startedAt)));
  }
  out += running.empty() ? "Recording now: nothing\n" : "Recording now:\n" + running;

  if (!state.failures().empty()) {
    out += "Last failures:\n";
    for (const KeptFailure& failure : state.failures()) {
      out += "  " + utcText(failure.at) + " " + escapeControlCharacters(failure.text) + "\n";
    }
  }
  return out;
}

}  // namespace tarnwick::watch
