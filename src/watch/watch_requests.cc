#include "watch/watch_requests.h"

#include <algorithm>
#include <set>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "service/service_requests.h"
#include "service/url.h"

namespace tarnwick::watch {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kUserIdMaxLength = 20;
constexpr std::size_t kSpaceIdMaxLength = 32;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The member `key` of `object` when both are there, else nullptr.
const Json* member(const Json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found == object->end() || found->is_null() ? nullptr : &*found;
}

const Json* at(const Json& root, std::initializer_list<const char*> path) {
  const Json* node = &root;
  for (const char* key : path) node = member(node, key);
  return node;
}

}  // namespace

bool isUserId(std::string_view id) {
  return !id.empty() && id.size() <= kUserIdMaxLength && std::ranges::all_of(id, isDigit);
}

bool isSpaceId(std::string_view id) {
  return !id.empty() && id.size() <= kSpaceIdMaxLength && std::ranges::all_of(id, isLetterOrDigit);
}

HttpRequest userByScreenNameRequest(const ServiceEndpoints& endpoints, const GraphQLQuery& query,
                                    std::string_view screenName) {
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
  auto document = parseJson(body);
  if (!document) return fail(Error::wrap("the user lookup is not JSON: ", document.error()));
  const Json& root = document->root;
  if (!root.is_object()) return fail("the user lookup is not a JSON object");
  const Json* data = member(&root, "data");
  if (data == nullptr) {
    const Json* errors = member(&root, "errors");
    if (errors != nullptr && errors->is_array() && !errors->empty()) {
      const Json* message = member(&(*errors)[0], "message");
      return fail("the user lookup failed: " +
                  (message != nullptr && message->is_string()
                       ? message->get<std::string>().substr(0, kTitleMaxBytes)
                       : std::string("no message")));
    }
    return fail("the user lookup has no data");
  }
  // An absent or empty user, or one without an id (suspended, withheld): nobody to watch.
  const Json* id = at(root, {"data", "user", "result", "rest_id"});
  if (id == nullptr) return std::optional<std::string>();
  if (!id->is_string() || !isUserId(id->get_ref<const std::string&>())) {
    return fail("the user lookup gives an id that is not a number: " + jsonValueForMessage(*id));
  }
  return std::optional(id->get<std::string>());
}

HttpRequest liveSpacesRequest(const ServiceEndpoints& endpoints,
                              const std::vector<std::string>& userIds) {
  std::string ids;
  for (const std::string& id : userIds) ids += (ids.empty() ? "" : ",") + id;
  HttpRequest request{
      .url = endpoints.webAddress("/i/api/fleets/v1/avatar_content?user_ids=" + formEscape(ids) +
                                  "&only_spaces=true"),
      .answerHeaders = {"x-rate-limit-limit", "x-rate-limit-remaining", "x-rate-limit-reset"}};
  setServiceHeaders(request, endpoints);
  return request;
}

Result<LiveSpaces> decodeLiveSpaces(std::string_view body,
                                    const std::vector<std::string>& userIds) {
  auto document = parseJson(body);
  if (!document) return fail(Error::wrap("the live Spaces answer is not JSON: ", document.error()));
  const Json& root = document->root;
  if (!root.is_object()) return fail("the live Spaces answer is not a JSON object");
  LiveSpaces live;
  const Json* users = member(&root, "users");
  if (users == nullptr) return live;
  if (!users->is_object()) return fail("the live Spaces answer has \"users\" of the wrong type");
  const std::set<std::string, std::less<>> asked(userIds.begin(), userIds.end());
  for (const auto& [userId, entry] : users->items()) {
    if (!asked.contains(userId)) continue;
    const Json* audioSpace = at(entry, {"spaces", "live_content", "audiospace"});
    if (audioSpace == nullptr) continue;
    const Json* id = member(audioSpace, "broadcast_id");
    if (id == nullptr || !id->is_string() || !isSpaceId(id->get_ref<const std::string&>())) {
      live.problems.push_back("user " + userId + " is live in a Space whose id is unusable: " +
                              (id == nullptr ? std::string("none") : jsonValueForMessage(*id)));
      continue;
    }
    const Json* title = member(audioSpace, "title");
    std::string titleText =
        title != nullptr && title->is_string() ? title->get<std::string>() : std::string();
    if (titleText.size() > kTitleMaxBytes) titleText = utf8::prefix(titleText, kTitleMaxBytes);
    live.spaces.push_back({userId, id->get<std::string>(), std::move(titleText)});
  }
  return live;
}

}  // namespace tarnwick::watch
