#include "service/user_object.h"

#include <gtest/gtest.h>

#include "service/records.h"

namespace tarnwick {
namespace {

Result<UserFields> readUser(std::string_view body) {
  return decodeJsonRecord<UserFields>(
      body, "a user",
      [](JsonRecordReader& reader, const JsonRecordReader::Json& user, UserFields& fields) {
        return readUserObject(reader, user, fields);
      });
}

TEST(UserObject, EachFieldComesFromTheNewestPlaceThatHoldsIt) {
  struct Case {
    const char* name;
    const char* body;
    UserFields expected;
  } cases[] = {
      {"2023: everything in legacy",
       R"({"legacy":{"name":"Host","screen_name":"host","rest_id":"42",
           "profile_image_url_https":"https://pbs/a_normal.jpg"}})",
       {"Host", "host", "https://pbs/a_normal.jpg", "42"}},
      {"2026: core and avatar, the id beside them",
       R"({"rest_id":"42","core":{"name":"Host","screen_name":"host"},
           "avatar":{"image_url":"https://pbs/a_normal.jpg"},"legacy":{"followers_count":10}})",
       {"Host", "host", "https://pbs/a_normal.jpg", "42"}},
      {"names moved, the picture not yet",
       R"({"rest_id":"42","core":{"name":"Host","screen_name":"host"},
           "legacy":{"profile_image_url_https":"https://pbs/old_normal.jpg"}})",
       {"Host", "host", "https://pbs/old_normal.jpg", "42"}},
      {"both places: the newer wins (the id: legacy's, as the Space record always took it)",
       R"({"rest_id":"7","core":{"name":"New","screen_name":"new"},
           "avatar":{"image_url":"https://pbs/new_normal.jpg"},
           "legacy":{"name":"Old","screen_name":"old","rest_id":"6",
                     "profile_image_url_https":"https://pbs/old_normal.jpg"}})",
       {"New", "new", "https://pbs/new_normal.jpg", "6"}},
      {"an empty newer place holds nothing",
       R"({"core":{"name":"","screen_name":null},"avatar":{},
           "legacy":{"name":"Host","screen_name":"host","rest_id":"42"}})",
       {"Host", "host", "", "42"}},
      {"a newer place of another type is passed over",
       R"({"rest_id":42,"core":{"name":5},"avatar":"none",
           "legacy":{"name":"Host","rest_id":"42",
                     "profile_image_url_https":"https://pbs/a_normal.jpg"}})",
       {"Host", "", "https://pbs/a_normal.jpg", "42"}},
      {"nobody", R"({"__typename":"UserUnavailable"})", {}},
  };
  for (const Case& c : cases) {
    auto user = readUser(c.body);
    ASSERT_TRUE(user) << c.name << ": " << user.error().message();
    EXPECT_EQ(user->name, c.expected.name) << c.name;
    EXPECT_EQ(user->screenName, c.expected.screenName) << c.name;
    EXPECT_EQ(user->pictureURL, c.expected.pictureURL) << c.name;
    EXPECT_EQ(user->id, c.expected.id) << c.name;
  }
}

TEST(UserObject, LegacyKeepsItsTypeRule) {
  EXPECT_FALSE(readUser(R"({"core":{"name":"Host"},"legacy":{"screen_name":7}})"));
  EXPECT_FALSE(readUser(R"({"legacy":"gone"})"));
}

// The lookup's creator in the 2026 shape fills the record where the metadata file keeps it, and a
// live poll that carries only some of the fields keeps the others.
TEST(UserObject, TheSpaceRecordTakesTheCreatorInEveryShape) {
  GraphQLResponse record;
  applyGraphQLUpdate(R"({"data":{"audioSpace":{"metadata":{"state":"Running",
      "creator_results":{"result":{"rest_id":"42","core":{"name":"Host","screen_name":"host"},
      "avatar":{"image_url":"https://pbs/a_normal.jpg"},"legacy":{}}}}}}})",
                     record);
  applyGraphQLUpdate(R"({"data":{"audioSpace":{"metadata":{
      "creator_results":{"result":{"core":{"name":"Host, renamed"}}}}}}})",
                     record);
  const CreatorLegacy& creator = record.data.audioSpace.metadata.creatorResults.result.legacy;
  EXPECT_EQ(creator.name, "Host, renamed");
  EXPECT_EQ(creator.screenName, "host");
  EXPECT_EQ(creator.profileImageURLHTTPS, "https://pbs/a_normal.jpg");
  EXPECT_EQ(creator.restID, "42");
  EXPECT_EQ(toSidecarJson(record.data.audioSpace)
                .substr(toSidecarJson(record.data.audioSpace).find("\"creator_results\"")),
            R"("creator_results":{"result":{"legacy":{"name":"Host, renamed","screen_name":"host",)"
            R"("profile_image_url_https":"https://pbs/a_normal.jpg","rest_id":"42"}}}}})");
}

}  // namespace
}  // namespace tarnwick
