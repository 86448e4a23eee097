#include "watch/watch_state.h"

#include <filesystem>

#include "base/file_path.h"
#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"
#include "platform/data_seal.h"
#include "platform/small_file.h"
#include "watch/watch_requests.h"

namespace tarnwick::watch {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::size_t kFileNameMaxBytes = 4096;

constexpr std::pair<SpaceStatus, std::string_view> kStatusNames[] = {
    {SpaceStatus::kRecording, "recording"},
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

// One Space's entry of the state file, every value checked.
bool decodeEntry(JsonRecordReader& reader, const std::string& id, const Json& value,
                 SpaceEntry& entry) {
  const std::string where = "Space " + id + ": ";
  if (!value.is_object()) return reader.refuse(where + "not an object");
  std::string status;
  std::int64_t failures = 0;
  if (!reader.text(value, "status", status) || !reader.int64(value, "earlyFailures", failures) ||
      !reader.text(value, "file", entry.file)) {
    return false;
  }
  const std::optional<SpaceStatus> named = statusNamed(status);
  if (!named) return reader.refuse(where + "no known status");
  if (failures < 0 || failures > kMaxRetries + 1) {
    return reader.refuse(where + "a count of failures out of range");
  }
  if (entry.file.size() > kFileNameMaxBytes) return reader.refuse(where + "a file name too long");
  entry.status = *named;
  entry.earlyFailures = static_cast<int>(failures);
  return true;
}

}  // namespace

bool WatchState::mayRecord(std::string_view spaceId) const {
  auto found = entries_.find(spaceId);
  return found == entries_.end() || (found->second.status == SpaceStatus::kFailed &&
                                     found->second.earlyFailures <= kMaxRetries);
}

void WatchState::started(const std::string& spaceId, const std::string& file) {
  SpaceEntry& entry = entries_[spaceId];
  entry.status = SpaceStatus::kRecording;
  entry.file = file;
}

void WatchState::finished(const std::string& spaceId) {
  entries_[spaceId].status = SpaceStatus::kFinished;
}

bool WatchState::failedEarly(const std::string& spaceId) {
  SpaceEntry& entry = entries_[spaceId];
  entry.status = SpaceStatus::kFailed;
  ++entry.earlyFailures;
  return mayRecord(spaceId);
}

std::string WatchState::toJson() const {
  Json spaces = Json::object();
  for (const auto& [id, entry] : entries_) {
    spaces[id] = {{"status", nameOf(entry.status)},
                  {"earlyFailures", entry.earlyFailures},
                  {"file", entry.file}};
  }
  return toCompactJson({{"version", 1}, {"spaces", spaces}});
}

Result<WatchState> WatchState::fromJson(std::string_view text) {
  return decodeJsonRecord<WatchState>(
      text, "a watch state",
      [](JsonRecordReader& reader, const Json& root, WatchState& state) {
        if (JsonRecordReader::member(root, "spaces") == nullptr) {
          return reader.refuse("no \"spaces\" object");
        }
        return reader.members(
            root, "", "spaces", [&](const std::string& id, const Json& value, const std::string&) {
              if (!isSpaceId(id)) {
                return reader.refuse("a Space id that is not one: " + jsonValueForMessage(id));
              }
              SpaceEntry entry;
              if (!decodeEntry(reader, id, value, entry)) return false;
              state.entries_.emplace(id, std::move(entry));
              return true;
            });
      },
      {.nullIsEmpty = false, .wholeBody = true});
}

Result<WatchState> loadWatchState(const std::string& folder) {
  const fs::path file = filePath(folder) / kStateFileName;
  auto text = platform::readSmallRegularFile(file, kStateFileMaxBytes);
  if (!text) {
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
