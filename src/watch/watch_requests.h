// The two service calls of the watch: a user's id from the screen name, and which of up to 100
// users are live in a Space right now. Answers are outside input: ids are checked before they
// go into an address or a file name, texts are bounded.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "service/endpoints.h"
#include "service/graphql_catalogue.h"
#include "service/http_client.h"

namespace tarnwick::watch {

inline constexpr std::size_t kUsersPerLiveCall = 100;
inline constexpr std::size_t kTitleMaxBytes = 1000;

// A user id: 1 to 20 digits.
bool isUserId(std::string_view id);
// A Space id: 1 to 32 ASCII letters and digits.
bool isSpaceId(std::string_view id);

// GET of UserByScreenName for `screenName` (already checked) with the id and feature switches
// of `query`, with the service's headers; the caller signs it.
HttpRequest userByScreenNameRequest(const ServiceEndpoints& endpoints, const GraphQLQuery& query,
                                    std::string_view screenName);
// The user's id, or nothing when the answer says there is no such user.
Result<std::optional<std::string>> decodeUserId(std::string_view body);

// GET of avatar_content for up to kUsersPerLiveCall user ids, asking for the rate-limit headers;
// the caller signs it with the account's cookies.
HttpRequest liveSpacesRequest(const ServiceEndpoints& endpoints,
                              const std::vector<std::string>& userIds);

struct LiveSpace {
  std::string userId;
  std::string spaceId;
  std::string title;  // as the service gave it, at most kTitleMaxBytes
};
struct LiveSpaces {
  std::vector<LiveSpace> spaces;
  // One sentence for each user whose entry could not be read; the others still count.
  std::vector<std::string> problems;
};
// How problems name a user: "user 12" unless the caller knows better ("@host").
using UserNaming = std::function<std::string(const std::string& userId)>;

// The live Spaces of the users asked for (`userIds`); entries of other users are ignored.
Result<LiveSpaces> decodeLiveSpaces(std::string_view body, const std::vector<std::string>& userIds,
                                    const UserNaming& nameOf = {});

}  // namespace tarnwick::watch
