#include "service/user_object.h"

#include <initializer_list>
#include <optional>
#include <string_view>

namespace tarnwick {
namespace {

using Json = JsonRecordReader::Json;

// Where a field may stand: `key` in the member object `holder` of the user ("" for the user
// object itself).
struct Place {
  std::string_view holder;
  std::string_view key;
};

// The field from the first of `places` that holds it (see readUserObject).
bool readField(JsonRecordReader& reader, const Json& user, UserTypeRule rule,
               std::initializer_list<Place> places, std::string& out) {
  std::optional<std::string> found;
  for (const Place& place : places) {
    const bool typeChecked = rule == UserTypeRule::kEveryPlace || place.holder == "legacy";
    const Json* holder = &user;
    if (!place.holder.empty()) {
      holder = JsonRecordReader::member(user, place.holder);
      if (holder == nullptr) continue;
      if (!holder->is_object()) {
        if (typeChecked && !reader.mismatch(*holder, place.holder, "object")) return false;
        continue;
      }
    }
    const Json* value = JsonRecordReader::member(*holder, place.key);
    if (value == nullptr) continue;
    if (!value->is_string()) {
      if (typeChecked && !reader.mismatch(*value, place.key, "string")) return false;
      continue;
    }
    const std::string& text = value->get_ref<const std::string&>();
    if (!found || found->empty()) found = text;
    if (!found->empty()) break;
  }
  if (found) out = std::move(*found);
  return true;
}

}  // namespace

bool readUserObject(JsonRecordReader& reader, const Json& user, UserFields& fields,
                    UserTypeRule rule) {
  return readField(reader, user, rule, {{"core", "name"}, {"legacy", "name"}}, fields.name) &&
         readField(reader, user, rule, {{"core", "screen_name"}, {"legacy", "screen_name"}},
                   fields.screenName) &&
         readField(reader, user, rule,
                   {{"avatar", "image_url"}, {"legacy", "profile_image_url_https"}},
                   fields.pictureURL) &&
         // The id stood in "legacy" in the Space record's first form; the one beside it fills in.
         readField(reader, user, rule, {{"legacy", "rest_id"}, {"", "rest_id"}}, fields.id);
}

}  // namespace tarnwick
