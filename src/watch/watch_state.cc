#include "watch/watch_state.h"

#include <filesystem>

#include "base/file_path.h"
#include "base/json_reader.h"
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

Result<SpaceEntry> entryOf(const std::string& id, const Json& value) {
  const std::string where = "Space " + id + ": ";
  if (!value.is_object()) return fail(where + "not an object");
  SpaceEntry entry;
  auto status = value.find("status");
  auto failures = value.find("earlyFailures");
  auto file = value.find("file");
  std::optional<SpaceStatus> named;
  if (status == value.end() || !status->is_string() ||
      !(named = statusNamed(status->get_ref<const std::string&>()))) {
    return fail(where + "no known status");
  }
  entry.status = *named;
  if (failures != value.end()) {
    if (!failures->is_number_integer() || failures->get<std::int64_t>() < 0 ||
        failures->get<std::int64_t>() > kMaxRetries + 1) {
      return fail(where + "a count of failures out of range");
    }
    entry.earlyFailures = failures->get<int>();
  }
  if (file != value.end()) {
    if (!file->is_string() || file->get_ref<const std::string&>().size() > kFileNameMaxBytes) {
      return fail(where + "a file name that is not a short text");
    }
    entry.file = file->get<std::string>();
  }
  return entry;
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
  auto document = parseWholeJson(text);
  if (!document) return fail(document.error());
  const Json& root = document->root;
  auto spaces = root.is_object() ? root.find("spaces") : Json::const_iterator();
  if (!root.is_object() || spaces == root.end() || !spaces->is_object()) {
    return fail("no \"spaces\" object");
  }
  WatchState state;
  for (const auto& [id, value] : spaces->items()) {
    if (!isSpaceId(id)) return fail("a Space id that is not one: " + jsonValueForMessage(id));
    auto entry = entryOf(id, value);
    if (!entry) return fail(entry.error());
    state.entries_.emplace(id, std::move(*entry));
  }
  return state;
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
