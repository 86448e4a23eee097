/*
 * Keeps the watch's record of Spaces, hosts, polls and failures in memory and turns it into JSON
 * and back. An entry goes through started, runsAs and then one of finished, stopped or
 * failedEarly; mayRecord reads that outcome to decide whether started may follow again. These
 * methods change memory only, so a change outlives the process only once saveWatchState has
 * written it. loadWatchState reads the text back through fromJson, which refuses the whole file
 * for one bad value instead of returning part of a state.
 */
#include "watch/watch_state.h"

#include <algorithm>
#include <filesystem>

#include "base/file_path.h"
#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"
#include "platform/data_seal.h"
#include "platform/small_file.h"
#include "watch/screen_names.h"
#include "watch/watch_requests.h"

namespace tarnwick::watch {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::size_t kFileNameMaxBytes = 4096;
// Applied on both sides: noteFailure cuts to this length and fromJson refuses anything longer, so
// the two must keep using the same limit.
constexpr std::size_t kFailureMaxBytes = 4096;

// Used for writing and for reading. The names are part of the file format: renaming one makes
// existing files unreadable, and a new status needs a row here or it is written as "recording".
constexpr std::pair<SpaceStatus, std::string_view> kStatusNames[] = {
    {SpaceStatus::kRecording, "recording"},
    {SpaceStatus::kStopped, "stopped"},
    {SpaceStatus::kFinished, "finished"},
    {SpaceStatus::kFailed, "failed"}};

std::string_view nameOf(SpaceStatus status) {
  for (const auto& [value, name] : kStatusNames) {
    if (value == status) return name;
  }
  return "recording";
}

std::optional<SpaceStatus> statusNamed(std::string_view name) {
  for (const auto& [value, known] : kStatusNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

// The upper bound is 2^40 = 1,099,511,627,776 seconds, about 34,800 years. It keeps sums such as
// endedAt + kEndedEntryKeepSec far from overflow, and it refuses a present-day time given in
// milliseconds (about 1,700,000,000,000). Zero passes because it stands for "not set".
bool timeInRange(std::int64_t seconds) { return seconds >= 0 && seconds < (std::int64_t{1} << 40); }

// One Space's entry of the state file, every value checked. Fields that older files lack stay
// empty.
bool decodeEntry(JsonRecordReader& reader, const std::string& id, const Json& value,
                 SpaceEntry& entry) {
  // The id has passed isSpaceId in fromJson by now, so it can go into messages as it is.
  const std::string where = "Space " + id + ": ";
  if (!value.is_object()) return reader.refuse(where + "not an object");
  // These three are read into locals because they are converted to other types, which is only
  // right after the checks below.
  std::string status;
  std::int64_t failures = 0, processStart = 0;
  if (!reader.text(value, "status", status) || !reader.int64(value, "earlyFailures", failures) ||
      !reader.text(value, "file", entry.file) || !reader.text(value, "host", entry.host) ||
      !reader.text(value, "partial", entry.partial) || !reader.int64(value, "pid", entry.pid) ||
      !reader.int64(value, "processStart", processStart) ||
      !reader.int64(value, "startedAt", entry.startedAt) ||
      !reader.int64(value, "endedAt", entry.endedAt)) {
    return false;
  }
  // A missing status leaves the text empty, which matches no name, so the status is the one field
  // an entry cannot do without.
  const std::optional<SpaceStatus> named = statusNamed(status);
  if (!named) return reader.refuse(where + "no known status");
  // With kMaxRetries = 3 the counts 0 to 4 pass: the first try and three retries can each fail
  // once. More cannot arise as long as callers ask mayRecord before started.
  if (failures < 0 || failures > kMaxRetries + 1) {
    return reader.refuse(where + "a count of failures out of range");
  }
  if (entry.file.size() > kFileNameMaxBytes || entry.partial.size() > kFileNameMaxBytes) {
    return reader.refuse(where + "a file name too long");
  }
  if (!entry.host.empty() && !screenName(entry.host)) return reader.refuse(where + "a bad host");
  // processStart has to be checked while still signed; after the cast below, -1 would be a huge
  // valid number.
  if (entry.pid < 0 || processStart < 0 || !timeInRange(entry.startedAt) ||
      !timeInRange(entry.endedAt)) {
    return reader.refuse(where + "a number out of range");
  }
  entry.status = *named;
  entry.earlyFailures = static_cast<int>(failures);
  entry.processStart = static_cast<std::uint64_t>(processStart);
  return true;
}

bool decodeHost(JsonRecordReader& reader, const std::string& name, const Json& value,
                HostEntry& host) {
  // Unlike a Space id, the name is still unchecked here, so it is made fit for a message first.
  const std::string where = "host " + jsonValueForMessage(name) + ": ";
  if (!screenName(name)) return reader.refuse(where + "not a screen name");
  if (!value.is_object()) return reader.refuse(where + "not an object");
  if (!reader.text(value, "id", host.id) || !reader.int64(value, "checkedAt", host.checkedAt)) {
    return false;
  }
  // An empty id is a real answer, "the service has no such user", and must survive a restart like
  // any other.
  if (!host.id.empty() && !isUserId(host.id)) return reader.refuse(where + "not a user id");
  if (!timeInRange(host.checkedAt)) return reader.refuse(where + "a time out of range");
  return true;
}

bool isOver(SpaceStatus status) {
  return status == SpaceStatus::kFinished || status == SpaceStatus::kFailed ||
         status == SpaceStatus::kStopped;
}

}  // namespace

// A Space that is recording or finished is refused. An entry left at kRecording by a watch that
// died therefore blocks its Space until stopped, finished or failedEarly moves it on. For failures
// the count decides: 3 early failures leave one more try, 4 leave none.
bool WatchState::mayRecord(std::string_view spaceId) const {
  auto found = entries_.find(spaceId);
  if (found == entries_.end()) return true;
  const SpaceEntry& entry = found->second;
  return entry.status == SpaceStatus::kStopped ||
         (entry.status == SpaceStatus::kFailed && entry.earlyFailures <= kMaxRetries);
}

// The pointer leads into the map: it stays valid while other entries come and go, but not after
// dropOldEntries has erased this one.
const SpaceEntry* WatchState::entry(std::string_view spaceId) const {
  auto found = entries_.find(spaceId);
  return found == entries_.end() ? nullptr : &found->second;
}

// Reuses the entry of an earlier try if there is one. earlyFailures and partial are left alone on
// purpose: resetting the count would allow endless retries, and clearing partial would forget what
// a stopped recording saved.
void WatchState::started(const std::string& spaceId, const std::string& host,
                         const std::string& file, std::int64_t now) {
  SpaceEntry& entry = entries_[spaceId];
  entry.status = SpaceStatus::kRecording;
  entry.host = host;
  entry.file = file;
  // The old process must not be taken for the new recording's; runsAs fills these in once the new
  // one is known.
  entry.pid = 0;
  entry.processStart = 0;
  entry.startedAt = now;
  entry.endedAt = 0;
}

// Call it after started, which clears both values.
void WatchState::runsAs(const std::string& spaceId, std::int64_t pid, std::uint64_t processStart) {
  SpaceEntry& entry = entries_[spaceId];
  entry.pid = pid;
  entry.processStart = processStart;
}

void WatchState::finished(const std::string& spaceId, std::int64_t now) {
  SpaceEntry& entry = entries_[spaceId];
  entry.status = SpaceStatus::kFinished;
  entry.endedAt = now;
}

void WatchState::stopped(const std::string& spaceId, const std::string& partial, std::int64_t now) {
  SpaceEntry& entry = entries_[spaceId];
  entry.status = SpaceStatus::kStopped;
  // A try that saved nothing keeps what an earlier one saved.
  if (!partial.empty()) entry.partial = partial;
  entry.endedAt = now;
}

// The status is set and the count raised before mayRecord is asked, since it would refuse a Space
// still marked as recording. The first three failures return true, the fourth false.
bool WatchState::failedEarly(const std::string& spaceId, std::int64_t now) {
  SpaceEntry& entry = entries_[spaceId];
  entry.status = SpaceStatus::kFailed;
  entry.endedAt = now;
  ++entry.earlyFailures;
  return mayRecord(spaceId);
}

// Once an entry is gone, mayRecord treats its Space as never seen, so the keeping time must
// outlast any chance of meeting that Space live again.
void WatchState::dropOldEntries(std::int64_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    SpaceEntry& entry = it->second;
    // Older files kept no end: such an entry counts from now.
    if (isOver(entry.status) && entry.endedAt == 0) entry.endedAt = now;
    // An entry that ended at 1,000 is kept up to and including 2,593,000 (30 days are 2,592,000
    // seconds) and goes at 2,593,001. Entries still recording stay whatever their age.
    if (isOver(entry.status) && entry.endedAt + kEndedEntryKeepSec < now) {
      // erase returns the next position; advancing the erased iterator would be undefined.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

// Replaces any earlier lookup of the name, including one that found nobody.
void WatchState::lookedUp(const std::string& screenName, const std::string& id, std::int64_t now) {
  hosts_[screenName] = HostEntry{.id = id, .checkedAt = now};
}

// Names are compared exactly, letter case included, and an empty list drops every host.
void WatchState::keepHosts(const std::vector<std::string>& screenNames) {
  std::erase_if(hosts_, [&](const auto& item) {
    return std::ranges::find(screenNames, item.first) == screenNames.end();
  });
}

// A failed poll leaves the time of the last good one standing, so the two times together show how
// long polls have been failing.
void WatchState::polled(bool ok, std::int64_t now) {
  lastPollAt_ = now;
  lastPollOk_ = ok;
  if (ok) lastOkPollAt_ = now;
}

void WatchState::noteFailure(std::string text, std::int64_t now) {
  if (text.size() > kFailureMaxBytes) text.resize(kFailureMaxBytes);
  failures_.push_back(KeptFailure{.at = now, .text = std::move(text)});
  while (failures_.size() > kKeptFailures) failures_.pop_front();
}

std::string WatchState::toJson() const {
  // Made an object explicitly: a default Json is null, so a state without Spaces would be written
  // as null instead of {}.
  Json spaces = Json::object();
  for (const auto& [id, entry] : entries_) {
    spaces[id] = {{"status", nameOf(entry.status)},
                  {"earlyFailures", entry.earlyFailures},
                  {"file", entry.file},
                  {"host", entry.host},
                  {"partial", entry.partial},
                  {"pid", entry.pid},
                  {"processStart", entry.processStart},
                  {"startedAt", entry.startedAt},
                  {"endedAt", entry.endedAt}};
  }
  Json hosts = Json::object();
  for (const auto& [name, host] : hosts_) {
    hosts[name] = {{"id", host.id}, {"checkedAt", host.checkedAt}};
  }
  Json failures = Json::array();
  for (const KeptFailure& failure : failures_) {
    failures.push_back({{"at", failure.at}, {"text", failure.text}});
  }
  return toCompactJson({{"version", 2},
                        {"spaces", spaces},
                        {"hosts", hosts},
                        {"lastPollAt", lastPollAt_},
                        {"lastPollOk", lastPollOk_},
                        {"lastOkPollAt", lastOkPollAt_},
                        {"failures", failures}});
}

Result<WatchState> WatchState::fromJson(std::string_view text) {
  return decodeJsonRecord<WatchState>(
      text, "a watch state",
      [](JsonRecordReader& reader, const Json& root, WatchState& state) {
        // Checked separately because a file without "spaces" would otherwise pass as an empty
        // state, and Spaces already recorded would be recorded again.
        if (JsonRecordReader::member(root, "spaces") == nullptr) {
          return reader.refuse("no \"spaces\" object");
        }
        const bool spacesRead = reader.members(
            root, "", "spaces", [&](const std::string& id, const Json& value, const std::string&) {
              if (!isSpaceId(id)) {
                return reader.refuse("a Space id that is not one: " + jsonValueForMessage(id));
              }
              SpaceEntry entry;
              if (!decodeEntry(reader, id, value, entry)) return false;
              // Added only after the whole entry has passed.
              state.entries_.emplace(id, std::move(entry));
              return true;
            });
        if (!spacesRead) return false;
        const bool hostsRead = reader.members(
            root, "", "hosts", [&](const std::string& name, const Json& value, const std::string&) {
              HostEntry host;
              if (!decodeHost(reader, name, value, host)) return false;
              state.hosts_.emplace(name, std::move(host));
              return true;
            });
        if (!hostsRead || !reader.int64(root, "lastPollAt", state.lastPollAt_) ||
            !reader.flag(root, "lastPollOk", state.lastPollOk_) ||
            !reader.int64(root, "lastOkPollAt", state.lastOkPollAt_)) {
          return false;
        }
        return reader.array(root, "", "failures", [&](const Json& value, const std::string&) {
          KeptFailure failure;
          if (!value.is_object() || !reader.int64(value, "at", failure.at) ||
              !reader.text(value, "text", failure.text)) {
            return reader.refuse("a failure that is not one");
          }
          // Tested before adding, so ten failures pass and an eleventh is refused.
          if (failure.text.size() > kFailureMaxBytes || state.failures_.size() >= kKeptFailures) {
            return reader.refuse("too many or too long failures");
          }
          state.failures_.push_back(std::move(failure));
          return true;
        });
      },
      {.nullIsEmpty = false, .wholeBody = true});
}

Result<WatchState> loadWatchState(const std::string& folder) {
  const fs::path file = filePath(folder) / kStateFileName;
  auto text = platform::readSmallRegularFile(file, kStateFileMaxBytes);
  if (!text) {
    // Only a file that does not exist means a fresh start; one that exists but cannot be read
    // stays an error.
    if (text.error().missing) return WatchState();
    return fail(
        Error::wrap("cannot read the watch state " + pathText(file) + ": ", text.error().error));
  }
  auto state = WatchState::fromJson(*text);
  if (!state) {
    return fail(Error::wrap("the watch state " + pathText(file) + " is damaged: ", state.error()));
  }
  return state;
}

// Writes the state as it stands: old entries go only if dropOldEntries was called before.
Status saveWatchState(const std::string& folder, const WatchState& state) {
  // A fresh file of its own, renamed over the old one: never written through a link, and a
  // crash leaves the old state or the new one.
  const fs::path file = filePath(folder) / kStateFileName;
  if (auto written = platform::writePrivateFile(file, state.toJson() + "\n"); !written) {
    return fail(Error::wrap("cannot save the watch state: ", written.error()));
  }
  return {};
}

}  // namespace tarnwick::watch
