// Reading a user object of the service, whichever shape it comes in. Since late 2025 the name and
// screen name sit in "core" and the picture address in "avatar"; older answers keep all three in
// "legacy". The id is "rest_id" beside them (some answers put it in "legacy" too).
#pragma once

#include <string>

#include "base/json_record.h"

namespace tarnwick {

struct UserFields {
  std::string name;        // the display name
  std::string screenName;  // without "@"
  std::string pictureURL;  // the profile picture's address, as the service gives it
  std::string id;          // the numeric user id, as text
};

// Which values of the wrong JSON type are refused (see readUserObject).
enum class UserTypeRule {
  kLegacyOnly,  // those in "legacy", as the Space record always has; the newer places skip them
  kEveryPlace,  // every one: for a reader to whom an odd answer must not pass for "nobody"
};

// Reads `user` (a user object, e.g. "creator_results"/"result" or "data"/"user"/"result") into
// `fields`. Each field comes from the first place that holds it, the newer
// first: "core"/"name" or "legacy"/"name"; "core"/"screen_name" or "legacy"/"screen_name";
// "avatar"/"image_url" or "legacy"/"profile_image_url_https"; and the id from "legacy"/"rest_id",
// where the Space record has always had it, or else "rest_id" beside "legacy".
// An empty text holds nothing when a later place holds more. A field that no place carries keeps
// its value in `fields` (a live poll's update leaves it as an earlier answer set it). A value of
// the wrong JSON type that `rule` covers is refused through `reader` (strict: the decoding fails;
// lenient: it is skipped); any other is skipped.
bool readUserObject(JsonRecordReader& reader, const JsonRecordReader::Json& user,
                    UserFields& fields, UserTypeRule rule = UserTypeRule::kLegacyOnly);

}  // namespace tarnwick
