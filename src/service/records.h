// The service's answers, decoded by key into plain records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick {

struct CreatorLegacy {
  std::string name;  // the host's display name
  std::string screenName;
  std::string profileImageURLHTTPS;
  std::string restID;
};

struct CreatorResult {
  CreatorLegacy legacy;
};

struct CreatorResults {
  CreatorResult result;
};

struct SpaceMetadata {
  std::string state;
  bool isSpaceAvailableReplay = false;
  std::string mediaKey;
  std::string streamURL;
  std::string title;
  std::int64_t participantCount = 0;
  std::string startedAt;  // the number exactly as the service wrote it
  CreatorResults creatorResults;

  bool empty() const;  // no field carries a value
};

struct AudioSpace {
  SpaceMetadata metadata;
};

struct GraphQLError {
  std::string message;
};

struct GraphQLData {
  AudioSpace audioSpace;
};

struct GraphQLResponse {
  GraphQLData data;
  std::vector<GraphQLError> errors;
};

struct StreamSource {
  std::string location;
  std::string noRedirectURL;
  std::string chatToken;
};

struct StreamResponse {
  StreamSource source;
  // The service also puts the chat token at the top level of the answer; read only when it is
  // a string, so that an odd value there never costs the playlist address.
  std::string topLevelChatToken;

  // "location" when present, else "noRedirectPlaybackUrl"; "" when neither is.
  const std::string& playlistAddress() const;
  // "chatToken" within "source", else the top-level one; "" when neither is.
  const std::string& chatToken() const;
};

// A Space's state, read once from the text the service gives it.
enum class SpaceState {
  kOther,
  kNotStarted,
  kPrePublished,
  kRunning,
  kEnded,
  kCanceled,
  kTimedOut,
  kScheduled
};

// The state a lookup answer names ("Running", "Ended", ...; compared exactly).
SpaceState spaceStateOf(std::string_view text);

struct FoundSpace {
  SpaceMetadata metadata;
  // metadata.state read in the form of the answer it came in.
  SpaceState state = SpaceState::kOther;
};

struct SearchData {
  // In the answer's order. The search answers in one of two forms: today's plain list of Spaces
  // ("id", kept as the media key, the key of the Space's address; "state" in lower case, such as
  // "live"; "title"; "participant_count"), or the older {"audioSpaces": [...]} of lookup records.
  std::vector<FoundSpace> spaces;
};

struct SearchResponse {
  SearchData data;
};

// Strict decoding: absent or null keys leave fields empty; a value of the wrong JSON type fails
// the whole decoding. Only the first JSON value of the body is read.
Result<GraphQLResponse> decodeGraphQLResponse(std::string_view body);
Result<StreamResponse> decodeStreamResponse(std::string_view body);
// The search answer in either form: {"data":{"audioSpaces":[...]}} or {"data":[...]}.
Result<SearchResponse> decodeSearchResponse(std::string_view body);

// Applies a lookup answer to a record kept across polls: keys the answer carries replace their
// fields, absent or null keys keep the earlier values, a value of the wrong type is skipped
// while the other fields are still taken, and a body that is not JSON changes nothing. The
// record's errors are those of the latest answer.
void applyGraphQLUpdate(std::string_view body, GraphQLResponse& record);

// The record as one line of compact JSON, every key present in field order (no line feed).
std::string toSidecarJson(const AudioSpace& space);

}  // namespace tarnwick
