#include "service/records.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace tarnwick {
namespace {

using Json = nlohmann::json;

// Walks a parsed document into records. Strict mode stops at the first value of the wrong
// type; lenient mode skips that value and keeps going.
class RecordDecoder {
 public:
  RecordDecoder(const JsonDocument& doc, bool lenient) : doc_(doc), lenient_(lenient) {}

  const std::optional<Error>& error() const { return error_; }

  // Calls `decode(member, pointer)` for obj[key] when it is an object; false stops decoding.
  template <typename Fn>
  bool object(const Json& obj, const std::string& at, std::string_view key, Fn&& decode) {
    const Json* v = member(obj, key);
    if (v == nullptr) return true;
    if (!v->is_object()) return mismatch(*v, key, "object");
    return decode(*v, at + "/" + std::string(key));
  }

  template <typename Fn>
  bool array(const Json& obj, const std::string& at, std::string_view key, Fn&& decodeElement) {
    const Json* v = member(obj, key);
    if (v == nullptr) return true;
    if (!v->is_array()) return mismatch(*v, key, "array");
    const std::string here = at + "/" + std::string(key);
    for (std::size_t i = 0; i < v->size(); ++i) {
      if (!decodeElement((*v)[i], here + "/" + std::to_string(i))) return false;
    }
    return true;
  }

  bool text(const Json& obj, std::string_view key, std::string& out) {
    const Json* v = member(obj, key);
    if (v == nullptr) return true;
    if (!v->is_string()) return mismatch(*v, key, "string");
    out = v->get<std::string>();
    return true;
  }

  bool flag(const Json& obj, std::string_view key, bool& out) {
    const Json* v = member(obj, key);
    if (v == nullptr) return true;
    if (!v->is_boolean()) return mismatch(*v, key, "bool");
    out = v->get<bool>();
    return true;
  }

  bool int64(const Json& obj, std::string_view key, std::int64_t& out) {
    const Json* v = member(obj, key);
    if (v == nullptr) return true;
    if (v->is_number_integer() &&
        (!v->is_number_unsigned() || v->get<std::uint64_t>() <= INT64_MAX)) {
      out = v->get<std::int64_t>();
      return true;
    }
    return mismatch(*v, key, "int64");
  }

  // A number kept as its literal text; a string holding a valid number is taken too.
  bool numberText(const Json& obj, const std::string& at, std::string_view key, std::string& out) {
    const Json* v = member(obj, key);
    if (v == nullptr) return true;
    if (v->is_number()) {
      out = doc_.numberAt(at + "/" + std::string(key));
      return true;
    }
    if (v->is_string()) {
      const std::string& s = v->get_ref<const std::string&>();
      if (isNumberLiteral(s)) {
        out = s;
        return true;
      }
      return fail(fmt::format("json: invalid number literal, trying to decode {} into number",
                              jsonValueForMessage(*v)));
    }
    return mismatch(*v, key, "number");
  }

  bool mismatch(const Json& v, std::string_view key, std::string_view wanted);

 private:
  static const Json* member(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // A JSON number and nothing else: no blanks or trailing text.
  static bool isNumberLiteral(const std::string& s) {
    if (s.empty() || s.find_first_of(" \t\r\n") != std::string::npos) return false;
    const Json value = Json::parse(s, nullptr, /*allow_exceptions=*/false);
    return value.is_number();
  }

  bool fail(std::string message) {
    if (lenient_) return true;  // skip this field, keep the rest
    error_ = Error(std::move(message));
    return false;
  }

  const JsonDocument& doc_;
  bool lenient_;
  std::optional<Error> error_;
};

// Reports a value of the wrong JSON type; false when decoding must stop.
bool RecordDecoder::mismatch(const Json& v, std::string_view key, std::string_view wanted) {
  return fail(fmt::format("json: cannot decode {} into field \"{}\" of type {}", jsonTypeName(v),
                          key, wanted));
}

// obj[key] when it is a string, else "".
std::string textOrEmpty(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool decodeMetadata(RecordDecoder& d, const Json& obj, const std::string& at, SpaceMetadata& m) {
  return d.text(obj, "state", m.state) &&
         d.flag(obj, "is_space_available_for_replay", m.isSpaceAvailableReplay) &&
         d.text(obj, "media_key", m.mediaKey) && d.text(obj, "streamUrl", m.streamURL) &&
         d.text(obj, "title", m.title) && d.int64(obj, "participant_count", m.participantCount) &&
         d.numberText(obj, at, "started_at", m.startedAt) &&
         d.object(obj, at, "creator_results", [&](const Json& cr, const std::string& crAt) {
           return d.object(cr, crAt, "result", [&](const Json& r, const std::string& rAt) {
             CreatorLegacy& legacy = m.creatorResults.result.legacy;
             const bool decoded =
                 d.object(r, rAt, "legacy", [&](const Json& l, const std::string&) {
                   return d.text(l, "name", legacy.name) &&
                          d.text(l, "screen_name", legacy.screenName) &&
                          d.text(l, "profile_image_url_https", legacy.profileImageURLHTTPS) &&
                          d.text(l, "rest_id", legacy.restID);
                 });
             // The service keeps the creator's id beside "legacy"; take it when legacy has none.
             if (legacy.restID.empty()) legacy.restID = textOrEmpty(r, "rest_id");
             return decoded;
           });
         });
}

bool decodeAudioSpace(RecordDecoder& d, const Json& obj, const std::string& at, AudioSpace& s) {
  return d.object(obj, at, "metadata", [&](const Json& m, const std::string& mAt) {
    return decodeMetadata(d, m, mAt, s.metadata);
  });
}

bool decodeGraphQL(RecordDecoder& d, const Json& root, GraphQLResponse& out) {
  return d.object(root, "", "data", [&](const Json& data, const std::string& at) {
    return d.object(data, at, "audioSpace", [&](const Json& s, const std::string& sAt) {
      return decodeAudioSpace(d, s, sAt, out.data.audioSpace);
    });
  }) && d.array(root, "", "errors", [&](const Json& e, const std::string&) {
    GraphQLError error;
    if (!e.is_object() && !e.is_null()) return d.mismatch(e, "errors", "object");
    const bool ok = e.is_null() || d.text(e, "message", error.message);
    out.errors.push_back(std::move(error));
    return ok;
  });
}

// Where the numbers kept as their literal text stand in each answer.
const std::vector<JsonPath> kLookupNumberTexts = {{"data", "audioSpace", "metadata", "started_at"}};
const std::vector<JsonPath> kSearchNumberTexts = {
    {"data", "audioSpaces", "*", "metadata", "started_at"}};

// Decodes `body` as a JSON object with `decode`, in strict mode.
template <typename Record, typename Fn>
Result<Record> decodeStrict(std::string_view body, const std::vector<JsonPath>& numberTexts,
                            Fn&& decode) {
  auto doc = parseJson(body, numberTexts);
  if (!doc) return std::unexpected(doc.error());
  Record record;
  if (doc->root.is_null()) return record;
  if (!doc->root.is_object()) {
    return fail(fmt::format("json: cannot decode {} into a record", jsonTypeName(doc->root)));
  }
  RecordDecoder decoder(*doc, /*lenient=*/false);
  if (!decode(decoder, doc->root, record)) return std::unexpected(*decoder.error());
  return record;
}

// The list form of the search writes its states in lower case.
SpaceState searchListStateOf(std::string_view text) {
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
  return SpaceState::kOther;
}

bool SpaceMetadata::empty() const {
  const CreatorLegacy& l = creatorResults.result.legacy;
  return state.empty() && !isSpaceAvailableReplay && mediaKey.empty() && streamURL.empty() &&
         title.empty() && participantCount == 0 && startedAt.empty() && l.name.empty() &&
         l.screenName.empty() && l.profileImageURLHTTPS.empty() && l.restID.empty();
}

const std::string& StreamResponse::playlistAddress() const {
  return source.location.empty() ? source.noRedirectURL : source.location;
}

const std::string& StreamResponse::chatToken() const {
  return source.chatToken.empty() ? topLevelChatToken : source.chatToken;
}

Result<GraphQLResponse> decodeGraphQLResponse(std::string_view body) {
  return decodeStrict<GraphQLResponse>(body, kLookupNumberTexts, decodeGraphQL);
}

Result<StreamResponse> decodeStreamResponse(std::string_view body) {
  return decodeStrict<StreamResponse>(
      body, {}, [](RecordDecoder& d, const Json& root, StreamResponse& out) {
        out.topLevelChatToken = textOrEmpty(root, "chatToken");
        return d.object(root, "", "source", [&](const Json& s, const std::string&) {
          return d.text(s, "location", out.source.location) &&
                 d.text(s, "noRedirectPlaybackUrl", out.source.noRedirectURL) &&
                 d.text(s, "chatToken", out.source.chatToken);
        });
      });
}

Result<SearchResponse> decodeSearchResponse(std::string_view body) {
  return decodeStrict<SearchResponse>(
      body, kSearchNumberTexts, [](RecordDecoder& d, const Json& root, SearchResponse& out) {
        auto listed = root.find("data");
        if (listed != root.end() && listed->is_array()) {
          return d.array(root, "", "data", [&](const Json& s, const std::string&) {
            FoundSpace found;
            if (!s.is_object() && !s.is_null()) return d.mismatch(s, "data", "object");
            SpaceMetadata& m = found.metadata;
            const bool ok =
                s.is_null() || (d.text(s, "id", m.mediaKey) && d.text(s, "state", m.state) &&
                                d.text(s, "title", m.title) &&
                                d.int64(s, "participant_count", m.participantCount));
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
            const SpaceState state = spaceStateOf(space.metadata.state);
            out.data.spaces.push_back({std::move(space.metadata), state});
            return ok;
          });
        });
      });
}

void applyGraphQLUpdate(std::string_view body, GraphQLResponse& record) {
  auto doc = parseJson(body, kLookupNumberTexts);
  if (!doc || !doc->root.is_object()) return;
  RecordDecoder decoder(*doc, /*lenient=*/true);
  decodeGraphQL(decoder, doc->root, record);
}

std::string toSidecarJson(const AudioSpace& space) {
  const SpaceMetadata& m = space.metadata;
  const CreatorLegacy& l = m.creatorResults.result.legacy;
  JsonWriter w;
  w.beginObject();
  w.key("metadata");
  w.beginObject();
  w.key("state"), w.string(m.state);
  w.key("is_space_available_for_replay"), w.boolean(m.isSpaceAvailableReplay);
  w.key("media_key"), w.string(m.mediaKey);
  w.key("streamUrl"), w.string(m.streamURL);
  w.key("title"), w.string(m.title);
  w.key("participant_count"), w.integer(m.participantCount);
  w.key("started_at"), w.rawNumber(m.startedAt.empty() ? "0" : m.startedAt);
  w.key("creator_results");
  w.beginObject();
  w.key("result");
  w.beginObject();
  w.key("legacy");
  w.beginObject();
  w.key("name"), w.string(l.name);
  w.key("screen_name"), w.string(l.screenName);
  w.key("profile_image_url_https"), w.string(l.profileImageURLHTTPS);
  w.key("rest_id"), w.string(l.restID);
  w.endObject();
  w.endObject();
  w.endObject();
  w.endObject();
  w.endObject();
  return w.text();
}

}  // namespace tarnwick
