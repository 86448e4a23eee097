/*
 * Turns scenario JSON into the Options and SpaceScript structs that drive the service. Each object
 * is wrapped in a FieldReader, which copies the fields it is asked for and then, in
 * rejectUnknown(), refuses the names nobody asked for. A field left out keeps the default of its
 * struct. Nested lists and objects are first taken as raw JSON and then given to a reader of their
 * own, with a path such as spaces[0].chat that ends up in the error text. A bad field ends the
 * parse with std::runtime_error, so no partly filled Scenario is returned.
 */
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
  // Keeps a reference to object, so the JSON value must outlive the reader. The message uses
  // where_ because where has already been moved from.
  FieldReader(const Json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object.is_object()) throw std::runtime_error(where_ + " must be an object");
  }

  template <typename T>
  void read(const char* key, T& field) {
    // A field added to one of the structs needs its own read() call, or rejectUnknown() refuses
    // the scenarios that use it.
    known_.insert(key);
    auto found = object_.find(key);
    if (found == object_.end()) return;
    try {
      // A value of the wrong type, such as null for a string, throws here; the handler puts the
      // path in front, as in "spaces[0].title: ...".
      field = found->get<T>();
    } catch (const Json::exception& error) {
      throw std::runtime_error(where_ + "." + key + ": " + error.what());
    }
  }

  // Call it after the last read(), since a key read later would still count as unknown. Keys are
  // visited in sorted order, so of several unknown names the alphabetically first is reported.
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
  reader.read("chunkFailureShare", options.chunkFailureShare);
  reader.read("faultSeed", options.faultSeed);
  reader.read("maxFailuresPerChunk", options.maxFailuresPerChunk);
  reader.read("stallSeconds", options.stallSeconds);
  reader.read("trickleBytesPerSecond", options.trickleBytesPerSecond);
  reader.read("tokenRefusesHeaderAuth", options.tokenRefusesHeaderAuth);
  reader.read("tokenError", options.tokenError);
  reader.read("tokenFormEncoded", options.tokenFormEncoded);
  reader.read("searchForm", options.searchForm);
  reader.read("presetAccessToken", options.presetAccessToken);
  // Users are taken as raw JSON because each is an object with its own reader; a mistake in the
  // second entry is then reported under options.users[1].
  Json users = Json::array();
  reader.read("users", users);
  // Checked before the loop because an object has a size too, and indexing it by number would
  // throw an error that does not name the field.
  if (!users.is_array()) throw std::runtime_error("options.users must be an array");
  for (std::size_t i = 0; i < users.size(); ++i) {
    FakeUser user;
    FieldReader userReader(users[i], "options.users[" + std::to_string(i) + "]");
    userReader.read("screenName", user.screenName);
    userReader.read("restId", user.restId);
    userReader.rejectUnknown();
    options.users.push_back(std::move(user));
  }
  reader.read("generatedUsers", options.generatedUsers);
  reader.read("liveCallsPerWindow", options.liveCallsPerWindow);
  reader.read("rateWindowSeconds", options.rateWindowSeconds);
  reader.read("tooManyRequestsAt", options.tooManyRequestsAt);
  reader.read("tooManyResetSeconds", options.tooManyResetSeconds);
  reader.read("movedOperations", options.movedOperations);
  reader.read("staleAnswer", options.staleAnswer);
  reader.read("requiredSwitches", options.requiredSwitches);
  reader.read("webClientScriptBytes", options.webClientScriptBytes);
  reader.rejectUnknown();
  return options;
}

// Names are compared exactly, so "ADTS" is refused.
SegmentFormat formatNamed(const std::string& name, const std::string& where) {
  if (name == "adts") return SegmentFormat::AdtsWithId3;
  if (name == "mpegts") return SegmentFormat::MpegTs;
  throw std::runtime_error(where + ".format must be \"adts\" or \"mpegts\"");
}

// Serves the live list as well as each inner list of the history, so where arrives complete, for
// example spaces[0].chat.history[2], and the event's index is added to it.
std::vector<ChatEvent> readEvents(const Json& list, const std::string& where) {
  if (!list.is_array()) throw std::runtime_error(where + " must be an array");
  std::vector<ChatEvent> events;
  for (std::size_t i = 0; i < list.size(); ++i) {
    ChatEvent event;
    FieldReader reader(list[i], where + "[" + std::to_string(i) + "]");
    reader.read("kind", event.kind);
    reader.read("name", event.name);
    reader.read("text", event.text);
    reader.read("bytes", event.bytes);
    reader.rejectUnknown();
    events.push_back(std::move(event));
  }
  return events;
}

ChatScript readChat(const Json& object, const std::string& where) {
  ChatScript chat;
  FieldReader reader(object, where);
  reader.read("access", chat.access);
  reader.read("tokenOnlyAtTopLevel", chat.tokenOnlyAtTopLevel);
  reader.read("numbersInAccess", chat.numbersInAccess);
  reader.read("endpointScheme", chat.endpointScheme);
  reader.read("replayScheme", chat.replayScheme);
  reader.read("chatnowOnly", chat.chatnowOnly);
  reader.read("numericTypes", chat.numericTypes);
  // Both start as empty arrays, so a chat that leaves these fields out passes the array checks and
  // has no events.
  Json live = Json::array(), history = Json::array();
  reader.read("live", live);
  chat.live = readEvents(live, where + ".live");
  reader.read("liveEventInterval", chat.liveEventInterval);
  reader.read("liveFloodSeconds", chat.liveFloodSeconds);
  reader.read("floodText", chat.floodText);
  reader.read("liveEnd", chat.liveEnd);
  reader.read("closeCode", chat.closeCode);
  reader.read("closeReason", chat.closeReason);
  reader.read("history", history);
  if (!history.is_array()) throw std::runtime_error(where + ".history must be an array");
  // The history is a list of lists: each inner array becomes one element of chat.history, and an
  // empty inner array is kept as an empty element.
  for (std::size_t i = 0; i < history.size(); ++i) {
    chat.history.push_back(readEvents(history[i], where + ".history[" + std::to_string(i) + "]"));
  }
  reader.read("historyEnds503", chat.historyEnds503);
  reader.read("historyEndless", chat.historyEndless);
  reader.rejectUnknown();
  return chat;
}

// Apart from the format, this checks names and types only. Unique ids, a known chunkForm and a
// known damage name are enforced by ScriptedService::addSpace().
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
  // Read as a string because the JSON holds a name and not the enum; without the field the Space
  // gets AdtsWithId3.
  std::string format = "adts";
  reader.read("format", format);
  space.format = formatNamed(format, where);
  reader.read("masterPlaylist", space.masterPlaylist);
  reader.read("masterVariant", space.masterVariant);
  reader.read("rawLookupBody", space.rawLookupBody);
  reader.read("lookupStatus", space.lookupStatus);
  reader.read("liveSegments", space.liveSegments);
  reader.read("segmentInterval", space.segmentInterval);
  reader.read("liveWindow", space.liveWindow);
  reader.read("replayDelay", space.replayDelay);
  reader.read("emptyLookupsFirst", space.emptyLookupsFirst);
  reader.read("startedSecondsAgo", space.startedSecondsAgo);
  reader.read("wholeSpacePlaylist", space.wholeSpacePlaylist);
  reader.read("snapshotEvery", space.snapshotEvery);
  reader.read("snapshotLagChunks", space.snapshotLagChunks);
  reader.read("wholeSpaceNotFoundFirst", space.wholeSpaceNotFoundFirst);
  reader.read("replayNotFoundFirst", space.replayNotFoundFirst);
  reader.read("htmlLookupAt", space.htmlLookupAt);
  reader.read("strayBytes", space.strayBytes);
  reader.read("extraTagBytes", space.extraTagBytes);
  reader.read("tagBetweenFrames", space.tagBetweenFrames);
  reader.read("chunkForm", space.chunkForm);
  reader.read("damagedChunk", space.damagedChunk);
  reader.read("damage", space.damage);
  reader.read("damagedTimes", space.damagedTimes);
  reader.read("firstChunkLateSeconds", space.firstChunkLateSeconds);
  reader.read("extraTagBytesFrom", space.extraTagBytesFrom);
  reader.read("endlessChunksFrom", space.endlessChunksFrom);
  reader.read("replayMissingChunk", space.replayMissingChunk);
  reader.read("profileImageBody", space.profileImageBody);
  reader.read("stalledChunk", space.stalledChunk);
  reader.read("startsAt", space.startsAt);
  reader.read("users2026", space.users2026);
  reader.read("errorBesideData", space.errorBesideData);
  reader.read("encryption", space.encryption);
  reader.read("keyAnswer", space.keyAnswer);
  reader.read("video", space.video);
  reader.read("addressForm", space.addressForm);
  // An empty object stands in for an absent chat, so readChat() still runs and returns the
  // defaults of ChatScript.
  Json chat = Json::object();
  reader.read("chat", chat);
  space.chat = readChat(chat, where + ".chat");
  reader.rejectUnknown();
  return space;
}

}  // namespace

Scenario parseScenario(std::string_view jsonText) {
  // The false argument turns exceptions off, so malformed text gives a discarded value instead of
  // a parse_error thrown at the caller.
  const Json root = Json::parse(jsonText, nullptr, false);
  if (root.is_discarded()) throw std::runtime_error("the scenario is not valid JSON");
  FieldReader reader(root, "scenario");
  // These are copies taken out of root, and the readers made further down refer to them, so they
  // must live until the end of the function.
  Json options = Json::object(), spaces = Json::array();
  reader.read("options", options);
  reader.read("spaces", spaces);
  reader.rejectUnknown();
  if (!spaces.is_array()) throw std::runtime_error("scenario.spaces must be an array");

  Scenario scenario;
  // Options come first, so when both parts hold a mistake the one in the options is reported.
  scenario.options = readOptions(options);
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    scenario.spaces.push_back(readSpace(spaces[i], "spaces[" + std::to_string(i) + "]"));
  }
  return scenario;
}

}  // namespace fake
