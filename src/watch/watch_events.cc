/*
 * Writes each watch event to the console in one of two forms, chosen once by json_. The event
 * methods share one shape: with json_ set they build a JSON object, print it and return, otherwise
 * they format a text line starting with "[watch]", or "[-]" for fatal. The class keeps no record
 * of earlier events, so the methods need no order among themselves. An unknown audio length is
 * left out of both forms rather than given as zero.
 */
#include "watch/watch_events.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"

namespace tarnwick::watch {
namespace {

using Json = nlohmann::json;

void printJson(Console& console, const Json& event) { console.line(toCompactJson(event)); }

// An event about a Space: its name, host and id first.
Json spaceEvent(std::string_view name, const SpaceRef& space) {
  // The text lines put "@" before the host; here it stays bare, as SpaceRef holds it.
  return {{"event", name}, {"user", space.host}, {"space", space.spaceId}};
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  // The separator goes before an item once text holds something, so {"a", "b"} gives "a, b" with
  // none at the end.
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

std::string durationText(std::chrono::seconds length) {
  // A negative length, as a clock set back could give, counts as 0 and prints "0s".
  const long long total = std::max<long long>(0, length.count());
  // 3723 s gives 1, 62 % 60 = 2 and 3, so "1h02m03s"; 725 s gives 0, 12 and 5, so "12m05s". Units
  // after the first are padded to two digits.
  const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  if (hours > 0) return fmt::format("{}h{:02}m{:02}s", hours, minutes, seconds);
  if (minutes > 0) return fmt::format("{}m{:02}s", minutes, seconds);
  return fmt::format("{}s", seconds);
}

std::string fileSizeText(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  // Below 1 KB the exact count is shown, so the loop starts from a size of at least 1 KB.
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  double size = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // 3145728 bytes enter as 3072 KB, are divided once and print as "3.0 MB". The second condition
  // stops at the last unit, so larger sizes stay in TB and unit stays inside kUnits.
  while (size >= 1024 && unit + 1 < std::size(kUnits)) {
    size /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", size, kUnits[unit]);
}

void WatchEvents::watching(std::size_t users, double intervalSeconds) const {
  if (json_)
    return printJson(console_,
                     {{"event", "watching"}, {"users", users}, {"interval", intervalSeconds}});
  console_.printf("[watch] Watching {} user(s), polling every {} s\n", users, intervalSeconds);
}

void WatchEvents::noSuchUser(const std::string& screenName) const {
  if (json_) return printJson(console_, {{"event", "no_such_user"}, {"user", screenName}});
  console_.printf("[watch] @{}: no such user\n", screenName);
}

void WatchEvents::live(const SpaceRef& space, const std::string& title, const std::string& file,
                       const std::string& earlier) const {
  if (json_) {
    Json event = spaceEvent("live", space);
    event["title"] = title;
    event["file"] = file;
    // The key is absent for a first recording, so a script tests for its presence, not for an
    // empty string.
    if (!earlier.empty()) event["earlier"] = earlier;
    return printJson(console_, event);
  }
  console_.printf("[watch] @{} is live: \"{}\" -> {}\n", space.host, title, file);
  // In text the earlier recording takes a second line; in JSON it is a field of the same event.
  if (!earlier.empty()) {
    console_.printf(
        "[watch] @{}: recording {} again from its start; the earlier recording, stopped with "
        "the watch, is {}\n",
        space.host, space.spaceId, earlier);
  }
}

void WatchEvents::finished(const SpaceRef& space, const FinishedRecording& recording) const {
  if (json_) {
    Json event = spaceEvent("finished", space);
    event["file"] = recording.file;
    event["seconds"] = recording.ranFor.count();
    // audioSeconds keeps its fraction here; the text form below rounds it to whole seconds.
    if (recording.audioSeconds) event["audioSeconds"] = *recording.audioSeconds;
    event["bytes"] = recording.bytes;
    return printJson(console_, event);
  }
  // Rounded, not cut: 59.6 s of audio reads "1m00s". With no length known this part is empty and
  // the line's format stays the same.
  const std::string audio =
      recording.audioSeconds
          ? durationText(std::chrono::seconds(std::llround(*recording.audioSeconds))) +
                " of audio, "
          : "";
  console_.printf("[watch] @{}: {} finished ({}, {}{})\n", space.host, recording.file,
                  durationText(recording.ranFor), audio, fileSizeText(recording.bytes));
}

void WatchEvents::incomplete(const SpaceRef& space, const std::string& file,
                             std::optional<double> audioSeconds, const std::string& cause) const {
  if (json_) {
    Json event = spaceEvent("incomplete", space);
    event["file"] = file;
    // A length of 0 is still written, since the test is whether the recording gave one.
    if (audioSeconds) event["audioSeconds"] = *audioSeconds;
    event["cause"] = cause;
    return printJson(console_, event);
  }
  const std::string audio =
      audioSeconds
          ? " (" + durationText(std::chrono::seconds(std::llround(*audioSeconds))) + " of audio)"
          : "";
  console_.printf("[watch] @{}: {} incomplete{}: {}\n", space.host, file, audio, cause);
}

void WatchEvents::failed(const SpaceRef& space, const std::string& file,
                         const std::string& cause) const {
  if (json_) {
    Json event = spaceEvent("failed", space);
    event["file"] = file;
    event["cause"] = cause;
    return printJson(console_, event);
  }
  console_.printf("[watch] @{}: {} failed: {}\n", space.host, file, cause);
}

void WatchEvents::partialSaved(const SpaceRef& space, const std::string& file,
                               const std::string& partial) const {
  if (json_) {
    Json event = spaceEvent("partial", space);
    event["file"] = file;
    event["partial"] = partial;
    return printJson(console_, event);
  }
  console_.printf("[watch] @{}: {} interrupted; partial recording saved to {}\n", space.host, file,
                  partial);
}

void WatchEvents::lost(const SpaceRef& space, const std::string& file,
                       const std::vector<std::string>& leftovers) const {
  if (json_) {
    Json event = spaceEvent("lost", space);
    event["file"] = file;
    // Written even when empty, so the key can be relied on; the text line drops its last clause
    // instead.
    event["leftovers"] = leftovers;
    return printJson(console_, event);
  }
  console_.printf(
      "[watch] @{}: the recording {} ended with an earlier watch{}\n", space.host, file,
      leftovers.empty() ? std::string() : "; what it had fetched may be in " + joined(leftovers));
}

void WatchEvents::adopted(const SpaceRef& space, const std::string& file, long pid) const {
  if (json_) {
    Json event = spaceEvent("adopted", space);
    event["file"] = file;
    event["pid"] = pid;
    return printJson(console_, event);
  }
  console_.printf("[watch] @{}: the recording {} of an earlier watch still runs (pid {})\n",
                  space.host, file, pid);
}

void WatchEvents::rateLimited(std::chrono::seconds wait) const {
  // count() turns the wait into a plain number of seconds, which is what a script reads.
  if (json_) return printJson(console_, {{"event", "rate_limited"}, {"wait", wait.count()}});
  console_.printf("[watch] rate limited, waiting {} s\n", wait.count());
}

void WatchEvents::retrying(const std::string& cause, std::chrono::seconds wait) const {
  if (json_)
    return printJson(console_, {{"event", "retrying"}, {"cause", cause}, {"wait", wait.count()}});
  console_.printf("[watch] the service failed ({}), trying again in {} s\n", cause, wait.count());
}

void WatchEvents::problem(const std::string& text) const {
  if (json_) return printJson(console_, {{"event", "problem"}, {"text", text}});
  console_.printf("[watch] {}\n", text);
}

void WatchEvents::notice(const std::string& text) const {
  // The text line has the same form as problem's; the event name in JSON is what tells the two
  // apart.
  if (json_) return printJson(console_, {{"event", "notice"}, {"text", text}});
  console_.printf("[watch] {}\n", text);
}

void WatchEvents::heartbeat(std::size_t users, const std::string& lastPoll) const {
  if (json_) {
    return printJson(console_, {{"event", "heartbeat"}, {"users", users}, {"lastPoll", lastPoll}});
  }
  console_.printf("[watch] watching {} host(s), last poll OK at {}\n", users, lastPoll);
}

void WatchEvents::stopping(std::size_t recordings) const {
  if (json_) return printJson(console_, {{"event", "stopping"}, {"recordings", recordings}});
  console_.printf("[watch] Stopping; waiting for {} recording(s) to save what they have\n",
                  recordings);
}

void WatchEvents::waitingFor(const SpaceRef& space, const std::string& file) const {
  if (json_) {
    Json event = spaceEvent("waiting", space);
    event["file"] = file;
    return printJson(console_, event);
  }
  console_.printf("[watch] @{}: waiting for {}\n", space.host, file);
}

void WatchEvents::interruptedAgain(const SpaceRef& space, const std::string& file,
                                   std::chrono::seconds waited) const {
  if (json_) {
    Json event = spaceEvent("interrupted_again", space);
    event["file"] = file;
    // Whole seconds as a number for scripts; the text line spells the same wait as, say, "2m00s".
    event["waited"] = waited.count();
    return printJson(console_, event);
  }
  console_.printf("[watch] @{}: {} has not ended after {}; interrupting it again\n", space.host,
                  file, durationText(waited));
}

void WatchEvents::fatal(const std::string& text) const {
  if (json_) return printJson(console_, {{"event", "fatal"}, {"text", text}});
  // The "[-]" mark sets this line apart from the "[watch]" ones.
  console_.printf("[-] {}\n", text);
}

}  // namespace tarnwick::watch
