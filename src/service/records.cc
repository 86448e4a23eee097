/*
 * Turns the service's JSON answers into plain records, and a record back into the JSON of the
 * metadata file. The decode functions hand a callback to decodeJsonRecord; it descends through the
 * nested objects with a JsonRecordReader, whose boolean results are chained with && so that a
 * false one ends the walk. The lookup walk is shared: decodeGraphQLResponse runs it on a fresh
 * record, applyGraphQLUpdate runs it leniently on a record kept between calls, and the older
 * search form reuses its AudioSpace step.
 */
#include "service/records.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"
#include "service/user_object.h"

namespace tarnwick {
namespace {

using Json = nlohmann::json;

// obj[key] when it is a string, else "".
std::string textOrEmpty(const Json& obj, std::string_view key) {
  // Goes round the reader's type checks, so a value of another type gives "" instead of failing
  // the decoding.
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The creator, in whichever shape the service gives a user; the record keeps the fields where the
// metadata file has always had them.
bool decodeCreator(JsonRecordReader& d, const Json& user, CreatorLegacy& creator) {
  // Starts from the creator's present values, so that a field readUserObject does not set keeps
  // its earlier text when a record is updated in place.
  UserFields fields{.name = creator.name,
                    .screenName = creator.screenName,
                    .pictureURL = creator.profileImageURLHTTPS,
                    .id = creator.restID};
  if (!readUserObject(d, user, fields)) return false;
  creator = {.name = std::move(fields.name),
             .screenName = std::move(fields.screenName),
             .profileImageURLHTTPS = std::move(fields.pictureURL),
             .restID = std::move(fields.id)};
  return true;
}

// The first false result skips the fields after it. started_at goes through numberText rather than
// int64 because its text is written out again as it came: 1.7e12 must not turn into 1700000000000.
bool decodeMetadata(JsonRecordReader& d, const Json& obj, const std::string& at, SpaceMetadata& m) {
  return d.text(obj, "state", m.state) &&
         d.flag(obj, "is_space_available_for_replay", m.isSpaceAvailableReplay) &&
         d.text(obj, "media_key", m.mediaKey) && d.text(obj, "streamUrl", m.streamURL) &&
         d.text(obj, "title", m.title) && d.int64(obj, "participant_count", m.participantCount) &&
         d.numberText(obj, at, "started_at", m.startedAt) &&
         d.object(obj, at, "creator_results", [&](const Json& cr, const std::string& crAt) {
           return d.object(cr, crAt, "result", [&](const Json& r, const std::string&) {
             return decodeCreator(d, r, m.creatorResults.result.legacy);
           });
         });
}

bool decodeAudioSpace(JsonRecordReader& d, const Json& obj, const std::string& at, AudioSpace& s) {
  return d.object(obj, at, "metadata", [&](const Json& m, const std::string& mAt) {
    return decodeMetadata(d, m, mAt, s.metadata);
  });
}

// Both keys hang off the root, so one answer can fill the record and list errors too. Because of
// the &&, errors are read only when data gave no failure.
bool decodeGraphQL(JsonRecordReader& d, const Json& root, GraphQLResponse& out) {
  return d.object(root, "", "data", [&](const Json& data, const std::string& at) {
    return d.object(data, at, "audioSpace", [&](const Json& s, const std::string& sAt) {
      return decodeAudioSpace(d, s, sAt, out.data.audioSpace);
    });
  }) && d.array(root, "", "errors", [&](const Json& e, const std::string&) {
    GraphQLError error;
    // A null entry is let through and becomes an error with an empty message, so it still counts
    // in the size of the list.
    if (!e.is_object() && !e.is_null()) return d.mismatch(e, "errors", "object");
    const bool ok = e.is_null() || d.text(e, "message", error.message);
    out.errors.push_back(std::move(error));
    return ok;
  });
}

// Where the numbers kept as their literal text stand in each answer.
const std::vector<JsonPath> kLookupNumberTexts = {{"data", "audioSpace", "metadata", "started_at"}};
// The "*" covers each element of audioSpaces. The list form needs no path here, since no start
// time is read from it.
const std::vector<JsonPath> kSearchNumberTexts = {
    {"data", "audioSpaces", "*", "metadata", "started_at"}};

// The list form of the search writes its states in lower case.
SpaceState searchListStateOf(std::string_view text) {
  // Only these three words are translated; other text falls through to the exact names. So "live"
  // and "Running" both give kRunning, while "canceled" in lower case gives kOther.
  if (text == "live") return SpaceState::kRunning;
  if (text == "ended") return SpaceState::kEnded;
  if (text == "scheduled") return SpaceState::kScheduled;
  return spaceStateOf(text);
}

}  // namespace

SpaceState spaceStateOf(std::string_view text) {
  static constexpr std::pair<std::string_view, SpaceState> kNames[] = {
      {"NotStarted", SpaceState::kNotStarted}, {"PrePublished", SpaceState::kPrePublished},
      {"Running", SpaceState::kRunning},       {"Ended", SpaceState::kEnded},
      {"Canceled", SpaceState::kCanceled},     {"TimedOut", SpaceState::kTimedOut},
      {"Scheduled", SpaceState::kScheduled},
  };
  for (const auto& [name, state] : kNames) {
    if (text == name) return state;
  }
  // Reached for the empty text of a Space without a state as well as for names not in the table.
  return SpaceState::kOther;
}

// A false replay flag and a count of 0 are taken as no value, so an answer that states just these
// is still empty. A field added to the record must be added to this test too.
bool SpaceMetadata::empty() const {
  const CreatorLegacy& l = creatorResults.result.legacy;
  return state.empty() && !isSpaceAvailableReplay && mediaKey.empty() && streamURL.empty() &&
         title.empty() && participantCount == 0 && startedAt.empty() && l.name.empty() &&
         l.screenName.empty() && l.profileImageURLHTTPS.empty() && l.restID.empty();
}

// The reference points into this record, so it must not be used after the record is gone or
// changed.
const std::string& StreamResponse::playlistAddress() const {
  return source.location.empty() ? source.noRedirectURL : source.location;
}

const std::string& StreamResponse::chatToken() const {
  return source.chatToken.empty() ? topLevelChatToken : source.chatToken;
}

Result<GraphQLResponse> decodeGraphQLResponse(std::string_view body) {
  return decodeJsonRecord<GraphQLResponse>(body, "a record", decodeGraphQL,
                                           {.numberTexts = kLookupNumberTexts});
}

Result<StreamResponse> decodeStreamResponse(std::string_view body) {
  return decodeJsonRecord<StreamResponse>(
      body, "a record", [](JsonRecordReader& d, const Json& root, StreamResponse& out) {
        out.topLevelChatToken = textOrEmpty(root, "chatToken");
        return d.object(root, "", "source", [&](const Json& s, const std::string&) {
          return d.text(s, "location", out.source.location) &&
                 d.text(s, "noRedirectPlaybackUrl", out.source.noRedirectURL) &&
                 d.text(s, "chatToken", out.source.chatToken);
        });
      });
}

Result<SearchResponse> decodeSearchResponse(std::string_view body) {
  return decodeJsonRecord<SearchResponse>(
      body, "a record",
      [](JsonRecordReader& d, const Json& root, SearchResponse& out) {
        auto listed = root.find("data");
        // The JSON type of data picks the form. An array is the list form; everything else, an
        // absent or null data included, goes on to the older form below.
        if (listed != root.end() && listed->is_array()) {
          return d.array(root, "", "data", [&](const Json& s, const std::string&) {
            FoundSpace found;
            if (!s.is_object() && !s.is_null()) return d.mismatch(s, "data", "object");
            SpaceMetadata& m = found.metadata;
            // A null entry skips the reads and is still pushed, as an empty record with state
            // kOther, so the positions match those of the answer.
            const bool ok =
                s.is_null() || (d.text(s, "id", m.mediaKey) && d.text(s, "state", m.state) &&
                                d.text(s, "title", m.title) &&
                                d.int64(s, "participant_count", m.participantCount));
            // m lives inside found, so this has to come before found is moved into the list.
            // m.state keeps the service's own word, such as "live", beside the enum value
            // kRunning.
            found.state = searchListStateOf(m.state);
            out.data.spaces.push_back(std::move(found));
            return ok;
          });
        }
        return d.object(root, "", "data", [&](const Json& data, const std::string& at) {
          return d.array(data, at, "audioSpaces", [&](const Json& s, const std::string& sAt) {
            AudioSpace space;
            if (!s.is_object() && !s.is_null()) return d.mismatch(s, "audioSpaces", "object");
            const bool ok = s.is_null() || decodeAudioSpace(d, s, sAt, space);
            // Taken before the metadata is moved from. The braces below are evaluated left to
            // right, so reading the state there would look at a string already moved away.
            const SpaceState state = spaceStateOf(space.metadata.state);
            out.data.spaces.push_back({std::move(space.metadata), state});
            return ok;
          });
        });
      },
      {.numberTexts = kSearchNumberTexts});
}

void applyGraphQLUpdate(std::string_view body, GraphQLResponse& record) {
  auto doc = parseJson(body, kLookupNumberTexts);
  // Cleared before the body is judged, so errors of an earlier poll go even when this body is not
  // a JSON object; the other fields then stay as they are.
  record.errors.clear();
  if (!doc || !doc->root.is_object()) return;
  JsonRecordReader decoder(*doc, /*lenient=*/true);
  // The result is not looked at: fields are stored as the walk meets them, so what was read stays
  // in the record.
  decodeGraphQL(decoder, doc->root, record);
}

// The five endObject calls at the end close legacy, result, creator_results, metadata and the
// root, in that order. A further metadata key has to go before creator_results is opened or after
// the third of them.
std::string toSidecarJson(const AudioSpace& space) {
  const SpaceMetadata& m = space.metadata;
  const CreatorLegacy& l = m.creatorResults.result.legacy;
  JsonWriter w;
  w.beginObject();
  w.key("metadata");
  w.beginObject();
  w.key("state");
  w.string(m.state);
  w.key("is_space_available_for_replay");
  w.boolean(m.isSpaceAvailableReplay);
  w.key("media_key");
  w.string(m.mediaKey);
  w.key("streamUrl");
  w.string(m.streamURL);
  w.key("title");
  w.string(m.title);
  w.key("participant_count");
  w.integer(m.participantCount);
  w.key("started_at");
  // The text is written without quotes, so an empty one would leave the key without a value and
  // break the JSON; "0" stands in for it.
  w.rawNumber(m.startedAt.empty() ? "0" : m.startedAt);
  w.key("creator_results");
  w.beginObject();
  w.key("result");
  w.beginObject();
  w.key("legacy");
  w.beginObject();
  w.key("name");
  w.string(l.name);
  w.key("screen_name");
  w.string(l.screenName);
  w.key("profile_image_url_https");
  w.string(l.profileImageURLHTTPS);
  w.key("rest_id");
  w.string(l.restID);
  w.endObject();
  w.endObject();
  w.endObject();
  w.endObject();
  w.endObject();
  return w.text();
}

}  // namespace tarnwick
