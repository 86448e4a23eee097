#include "fake_service/scenario.h"

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace fake {
namespace {

using Json = nlohmann::json;

// Reads the fields of one JSON object by name and rejects the names it was never asked for,
// so that a typo in a scenario fails loudly instead of being ignored.
class FieldReader {
 public:
  FieldReader(const Json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object.is_object()) throw std::runtime_error(where_ + " must be an object");
  }

  template <typename T>
  void read(const char* key, T& field) {
    known_.insert(key);
    auto found = object_.find(key);
    if (found == object_.end()) return;
    try {
      field = found->get<T>();
    } catch (const Json::exception& error) {
      throw std::runtime_error(where_ + "." + key + ": " + error.what());
    }
  }

  void rejectUnknown() const {
    for (const auto& [key, value] : object_.items()) {
      if (!known_.contains(key)) throw std::runtime_error(where_ + ": unknown field " + key);
    }
  }

 private:
  const Json& object_;
  std::string where_;
  std::set<std::string> known_;
};

Options readOptions(const Json& object) {
  Options options;
  FieldReader reader(object, "options");
  reader.read("requestDelay", options.requestDelay);
  reader.read("chunkSeconds", options.chunkSeconds);
  reader.read("chunkPool", options.chunkPool);
  reader.read("cookieAuthToken", options.cookieAuthToken);
  reader.read("requestLogPath", options.requestLogPath);
  reader.read("tokenRefusesHeaderAuth", options.tokenRefusesHeaderAuth);
  reader.read("tokenError", options.tokenError);
  reader.read("tokenFormEncoded", options.tokenFormEncoded);
  reader.read("searchForm", options.searchForm);
  reader.read("presetAccessToken", options.presetAccessToken);
  reader.rejectUnknown();
  return options;
}

SegmentFormat formatNamed(const std::string& name, const std::string& where) {
  if (name == "adts") return SegmentFormat::AdtsWithId3;
  if (name == "mpegts") return SegmentFormat::MpegTs;
  throw std::runtime_error(where + ".format must be \"adts\" or \"mpegts\"");
}

SpaceScript readSpace(const Json& object, const std::string& where) {
  SpaceScript space;
  FieldReader reader(object, where);
  reader.read("id", space.id);
  reader.read("state", space.state);
  reader.read("replayAvailable", space.replayAvailable);
  reader.read("mediaKey", space.mediaKey);
  reader.read("streamUrlInLookup", space.streamUrlInLookup);
  reader.read("title", space.title);
  reader.read("creatorName", space.creatorName);
  reader.read("screenName", space.screenName);
  reader.read("restId", space.restId);
  reader.read("withProfileImage", space.withProfileImage);
  reader.read("participantCount", space.participantCount);
  reader.read("startedAtLiteral", space.startedAtLiteral);
  reader.read("segments", space.segments);
  std::string format = "adts";
  reader.read("format", format);
  space.format = formatNamed(format, where);
  reader.read("masterPlaylist", space.masterPlaylist);
  reader.read("rawLookupBody", space.rawLookupBody);
  reader.read("lookupStatus", space.lookupStatus);
  reader.read("liveSegments", space.liveSegments);
  reader.read("segmentInterval", space.segmentInterval);
  reader.read("liveWindow", space.liveWindow);
  reader.read("replayDelay", space.replayDelay);
  reader.read("emptyLookupsFirst", space.emptyLookupsFirst);
  reader.rejectUnknown();
  return space;
}

}  // namespace

Scenario parseScenario(std::string_view jsonText) {
  const Json root = Json::parse(jsonText, nullptr, false);
  if (root.is_discarded()) throw std::runtime_error("the scenario is not valid JSON");
  FieldReader reader(root, "scenario");
  Json options = Json::object(), spaces = Json::array();
  reader.read("options", options);
  reader.read("spaces", spaces);
  reader.rejectUnknown();
  if (!spaces.is_array()) throw std::runtime_error("scenario.spaces must be an array");

  Scenario scenario;
  scenario.options = readOptions(options);
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    scenario.spaces.push_back(readSpace(spaces[i], "spaces[" + std::to_string(i) + "]"));
  }
  return scenario;
}

}  // namespace fake
