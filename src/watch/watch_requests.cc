/*
 * Builds the two requests for finding live hosts and decodes their answers: the lookup of a screen
 * name's user id, and the listing of which users are live in a Space. An id that decodeUserId
 * accepts is one liveSpacesRequest can join with commas, and decodeLiveSpaces takes the ids asked
 * about and ignores others. Nothing is sent here and no state is kept between calls. Both decoders
 * refuse an answer of the wrong shape rather than read it as nobody there, while a bad entry of
 * the listing becomes a problem text beside the good ones.
 */
#include "watch/watch_requests.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <set>
#include <span>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "base/utf8.h"
#include "service/service_requests.h"
#include "service/url.h"
#include "service/user_object.h"

namespace tarnwick::watch {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kUserIdMaxLength = 20;
constexpr std::size_t kSpaceIdMaxLength = 32;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What a user lookup answers.
struct UserLookup {
  // Kept apart from id, so that an answer without data is told from data that names nobody.
  bool hasData = false;
  std::string id;                           // "" when the answer names nobody
  std::optional<std::string> firstMessage;  // of "errors", when there is no data or no user
};

using Decode = std::function<bool(const Json&, const std::string&)>;

bool objectAlong(JsonRecordReader& reader, const Json& obj, const std::string& at,
                 std::span<const std::string_view> path, const Decode& decode) {
  // Each call uses up one name of path; at the end decode gets the object reached. When a step is
  // missing, decode is not called and the result is still true, so callers note for themselves
  // that it ran.
  if (path.empty()) return decode(obj, at);
  return reader.object(obj, at, path.front(), [&](const Json& inner, const std::string& here) {
    return objectAlong(reader, inner, here, path.subspan(1), decode);
  });
}

// The object at obj[path...], handed to `decode` when every step is there.
bool objectAt(JsonRecordReader& reader, const Json& obj, const std::string& at,
              std::initializer_list<std::string_view> path, const Decode& decode) {
  // The span points into the caller's braced list, which lives until this call returns.
  return objectAlong(reader, obj, at, std::span(path.begin(), path.end()), decode);
}

// The first message of the answer's "errors", when it has any.
bool firstErrorMessage(JsonRecordReader& reader, const Json& root, UserLookup& found) {
  return reader.array(root, "", "errors", [&](const Json& error, const std::string&) {
    if (found.firstMessage) return true;
    // Filled before the type check, so a first error that is no object still counts as an error,
    // with "" as its text.
    found.firstMessage.emplace();
    return !error.is_object() || reader.text(error, "message", *found.firstMessage);
  });
}

// A user's entry of the live listing: the Space they are live in, if any.
struct LiveEntry {
  bool live = false;
  std::string spaceId;
  std::string title;
};

bool decodeLiveEntry(JsonRecordReader& reader, const Json& entry, const std::string& at,
                     LiveEntry& found) {
  return objectAt(
      reader, entry, at, {"spaces", "live_content", "audiospace"},
      [&](const Json& audioSpace, const std::string&) {
        // Set before the id is read: an audiospace with an empty id is then reported as a problem,
        // not taken for a user who is not live.
        found.live = true;
        if (!reader.text(audioSpace, "broadcast_id", found.spaceId)) return false;
        // The title only names the file: one of another type is no title.
        if (reader.apart([&] { return reader.text(audioSpace, "title", found.title); })) {
          // The failure ends here: the Space stays in the listing, with an empty title.
          found.title.clear();
        }
        return true;
      });
}

}  // namespace

bool isUserId(std::string_view id) {
  // Empty is tested on its own because all_of is true for an empty range.
  return !id.empty() && id.size() <= kUserIdMaxLength && std::ranges::all_of(id, isDigit);
}

bool isSpaceId(std::string_view id) {
  return !id.empty() && id.size() <= kSpaceIdMaxLength && std::ranges::all_of(id, isLetterOrDigit);
}

HttpRequest userByScreenNameRequest(const ServiceEndpoints& endpoints, const GraphQLQuery& query,
                                    std::string_view screenName) {
  // The name travels as JSON inside a query parameter, so it is escaped twice: by the JSON writer,
  // then by formEscape for the URL.
  const std::string variables =
      toCompactJson({{"screen_name", std::string(screenName)}, {"withSafetyModeUserFields", true}});
  HttpRequest request{
      .url = endpoints.webAddress("/i/api/graphql/" + query.id +
                                  "/UserByScreenName?variables=" + formEscape(variables) +
                                  "&features=" + formEscape(toCompactJson(query.features)))};
  setServiceHeaders(request, endpoints);
  return request;
}

Result<std::optional<std::string>> decodeUserId(std::string_view body) {
  auto lookup = decodeJsonRecord<UserLookup>(
      body, "a user lookup",
      [](JsonRecordReader& reader, const Json& root, UserLookup& found) {
        const bool data =
            objectAt(reader, root, "", {"data"}, [&](const Json&, const std::string&) {
              // No field is read yet; this pass finds out if "data" is there as an object.
              found.hasData = true;
              return true;
            });
        if (!data) return false;
        if (!found.hasData) return firstErrorMessage(reader, root, found);
        // An absent or empty user, or one without an id (suspended, withheld): nobody to watch.
        // A field of an odd type anywhere is an answer of another shape, no proof of that.
        const bool user =
            objectAt(reader, root, "", {"data", "user", "result"},
                     [&](const Json& result, const std::string&) {
                       UserFields fields;
                       if (!readUserObject(reader, result, fields, UserTypeRule::kEveryPlace)) {
                         return false;
                       }
                       found.id = std::move(fields.id);
                       return true;
                     });
        if (!user) return false;
        // Without the user, an error beside the data is why: it is no answer that names nobody.
        if (found.id.empty()) return firstErrorMessage(reader, root, found);
        return true;
      },
      {.nullIsEmpty = false});
  if (!lookup) return fail(Error::wrap("the user lookup cannot be read: ", lookup.error()));
  // No data, or no id beside an error, is a failure. No id and no error gives an empty optional:
  // the service answered and names nobody. An id goes on to the check below.
  if (!lookup->hasData || (lookup->id.empty() && lookup->firstMessage)) {
    if (!lookup->firstMessage) return fail("the user lookup has no data");
    const std::string& message = *lookup->firstMessage;
    // The service's text is cut to kTitleMaxBytes so that a long one cannot fill the report.
    return fail("the user lookup failed: " +
                (message.empty() ? std::string("no message")
                                 : std::string(utf8::prefix(message, kTitleMaxBytes))));
  }
  if (lookup->id.empty()) return std::optional<std::string>();
  // An id with other characters, a comma say, would change the list that liveSpacesRequest builds.
  if (!isUserId(lookup->id)) {
    return fail("the user lookup gives an id that is not a number: " +
                jsonValueForMessage(Json(lookup->id)));
  }
  return std::optional(std::move(lookup->id));
}

HttpRequest liveSpacesRequest(const ServiceEndpoints& endpoints,
                              const std::vector<std::string>& userIds) {
  // Ids 12 and 34 become "12,34" before escaping, one parameter for all users.
  const std::string ids = joined(userIds, ",");
  HttpRequest request{
      .url = endpoints.webAddress("/i/api/fleets/v1/avatar_content?user_ids=" + formEscape(ids) +
                                  "&only_spaces=true"),
      .answerHeaders = {"x-rate-limit-limit", "x-rate-limit-remaining", "x-rate-limit-reset"}};
  setServiceHeaders(request, endpoints);
  return request;
}

Result<LiveSpaces> decodeLiveSpaces(std::string_view body, const std::vector<std::string>& userIds,
                                    const UserNaming& nameOf) {
  const std::set<std::string, std::less<>> asked(userIds.begin(), userIds.end());
  // Without a nameOf the message falls back to the id, as in "user 12".
  const auto who = [&](const std::string& userId) {
    return nameOf ? nameOf(userId) : "user " + userId;
  };
  auto decoded = decodeJsonRecord<LiveSpaces>(
      body, "a live Spaces answer",
      [&](JsonRecordReader& reader, const Json& root, LiveSpaces& live) {
        // Without it the answer is no listing at all (an error page, a changed format), and
        // taken for "nobody live" it would hide every Space.
        if (JsonRecordReader::member(root, "users") == nullptr) {
          return reader.refuse("no \"users\" object");
        }
        return reader.members(
            root, "", "users",
            [&](const std::string& userId, const Json& entry, const std::string& at) {
              // True goes on to the next entry; a user nobody asked about is no error.
              if (!asked.contains(userId)) return true;
              LiveEntry found;
              // apart keeps a failed read to this entry, so one odd user does not cost the others
              // their Spaces.
              if (auto bad =
                      reader.apart([&] { return decodeLiveEntry(reader, entry, at, found); })) {
                live.problems.push_back("the entry of " + who(userId) +
                                        " in the live Spaces cannot be read: " + bad->message());
              } else if (found.live && !isSpaceId(found.spaceId)) {
                // The Space is reported here and left out of spaces, so every id in that list has
                // passed isSpaceId.
                live.problems.push_back(who(userId) + " is live in a Space whose id is unusable: " +
                                        (found.spaceId.empty()
                                             ? std::string("none")
                                             : jsonValueForMessage(Json(found.spaceId))));
              } else if (found.live) {
                std::string title = std::move(found.title);
                if (title.size() > kTitleMaxBytes) title = utf8::prefix(title, kTitleMaxBytes);
                live.spaces.push_back({userId, std::move(found.spaceId), std::move(title)});
              }
              return true;
            });
      },
      {.nullIsEmpty = false});
  if (!decoded) {
    return fail(Error::wrap("the live Spaces answer cannot be read: ", decoded.error()));
  }
  return decoded;
}

}  // namespace tarnwick::watch
