/*
 * Pins down what the two service calls of the watch send and how their answers are decoded, using
 * literal JSON bodies and no network. The request tests build an HttpRequest from default
 * endpoints and look at its address and headers. The decoding tests keep three outcomes apart: a
 * value, a definite "nobody", and an error, because an error taken for "nobody" would hide a user
 * or a live Space. The last test fixes which ids pass.
 */
#include "watch/watch_requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/url.h"

namespace tarnwick::watch {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(UserLookup, AddressCarriesTheNameAsEscapedJsonVariables) {
  const HttpRequest request = userByScreenNameRequest(
      ServiceEndpoints{},
      GraphQLCatalogue().query(GraphQLOperation::kUserByScreenName, QueryAudience::kGuest),
      "some_host");
  // The id in the path comes from a default-constructed catalogue, so changing that default means
  // changing this text too.
  EXPECT_THAT(request.url, HasSubstr("https://x.com/i/api/graphql/xmU6X_CKVnQ5lSrCbAmJsg/"
                                     "UserByScreenName?variables="));
  // Only the part after the question mark is a form; parsing it undoes the escaping, so the JSON
  // can be compared as plain text.
  const auto form = parseForm(request.url.substr(request.url.find('?') + 1));
  EXPECT_THAT(formValue(form, "variables"), HasSubstr(R"("screen_name":"some_host")"));
  EXPECT_EQ(request.header("Authorization").substr(0, 7), "Bearer ");
}

TEST(UserLookup, AnswersGiveTheIdNobodyOrAnError) {
  struct Case {
    std::string body;
    std::string id;  // "" for no such user
    bool error = false;
  };
  for (const Case& c : {
           // The refused ids below are a path, a JSON number, and 21 digits, one more than an id
           // may have.
           Case{R"({"data":{"user":{"result":{"rest_id":"12345"}}}})", "12345"},
           Case{R"({"data":{}})", ""},
           Case{R"({"data":{"user":{}}})", ""},
           Case{R"({"data":{"user":{"result":{"__typename":"UserUnavailable"}}}})", ""},
           Case{R"({"data":{"user":{"result":{"rest_id":"../12"}}}})", "", true},
           Case{R"({"data":{"user":{"result":{"rest_id":12345}}}})", "", true},
           Case{R"({"data":{"user":{"result":{"rest_id":"123456789012345678901"}}}})", "", true},
           // An answer of another shape is no proof that the user is gone: tried again later.
           Case{R"({"data":{"user":"suspended"}})", "", true},
           Case{R"({"errors":[{"message":"Over capacity"}]})", "", true},
           // The user shape of 2026, with an error about another field beside it.
           Case{R"({"data":{"user":{"result":{"rest_id":"12345","core":{"screen_name":"h"}}}},
                    "errors":[{"message":"Dependency: Unspecified"}]})",
                "12345"},
           // Errors and no user: the errors say why, not that there is nobody.
           Case{R"({"data":{},"errors":[{"message":"Dependency: Unspecified"}]})", "", true},
           Case{R"({"data":{"user":{"result":{"rest_id":"12345","core":"moved"}}}})", "", true},
           Case{"<html>", "", true},
           Case{"[]", "", true},
       }) {
    auto id = decodeUserId(c.body);
    // A result that says "nobody" still counts as a success, so !id is true for errors alone.
    ASSERT_EQ(!id, c.error) << c.body;
    if (id) {
      // "Nobody" is an empty optional, which value_or turns into the "" that the table uses for
      // it.
      EXPECT_EQ(id->value_or(""), c.id) << c.body;
    }
  }
}

TEST(LiveSpaces, AddressListsTheIdsAndAsksForTheRateLimit) {
  const HttpRequest request = liveSpacesRequest(ServiceEndpoints{}, {"1", "22", "333"});
  // %2C is the escaped comma between the ids.
  EXPECT_EQ(request.url,
            "https://x.com/i/api/fleets/v1/avatar_content?user_ids=1%2C22%2C333&only_spaces=true");
  EXPECT_THAT(request.answerHeaders,
              ElementsAre("x-rate-limit-limit", "x-rate-limit-remaining", "x-rate-limit-reset"));
}

TEST(LiveSpaces, OneUsersBadEntryCostsOnlyThatUser) {
  // 999 one-byte letters and a two-byte character make 1001 bytes, so a plain cut at 1000 would
  // leave half a character; the whole character has to go.
  const std::string longTitle = std::string(kTitleMaxBytes - 1, 'a') + "\xC3\xA9";  // é cut
  const std::string body = R"({"users":{
    "1":{"spaces":{"live_content":{"audiospace":{"broadcast_id":"1AbcDef","title":"Talk"}}}},
    "2":{"spaces":{"live_content":{"audiospace":{"broadcast_id":"../../etc","title":"x"}}}},
    "3":{"spaces":{}},
    "4":{"spaces":{"live_content":{"audiospace":{"broadcast_id":"1Other","title":")" +
                           longTitle + R"("}}}},
    "5":{"spaces":{"live_content":{"audiospace":{"broadcast_id":"1NotAsked"}}}},
    "6":{"spaces":{"live_content":{"audiospace":{"broadcast_id":7}}}},
    "7":{"spaces":"live"},
    "8":{"spaces":{"live_content":{"audiospace":{"broadcast_id":"1NumTitle","title":8}}}}}})";
  // User 5 is in the answer but not asked for, and must show up neither as a Space nor as a
  // problem.
  auto live = decodeLiveSpaces(body, {"1", "2", "3", "4", "6", "7", "8"});
  ASSERT_TRUE(live) << live.error().message();
  // Users 1, 4 and 8. User 3 has no live content, which is an ordinary answer.
  ASSERT_EQ(live->spaces.size(), 3u);
  EXPECT_EQ(live->spaces[0].spaceId, "1AbcDef");
  EXPECT_EQ(live->spaces[0].title, "Talk");
  EXPECT_EQ(live->spaces[1].userId, "4");
  EXPECT_EQ(live->spaces[1].title, std::string(kTitleMaxBytes - 1, 'a'));
  // A title of another type only names the file: the Space is still recorded.
  EXPECT_EQ(live->spaces[2].spaceId, "1NumTitle");
  EXPECT_EQ(live->spaces[2].title, "");
  // ElementsAre fixes the number of sentences as well as their order, so users 3 and 8 must add
  // none.
  EXPECT_THAT(
      live->problems,
      ElementsAre(HasSubstr("user 2 is live in a Space whose id is unusable: \"../../etc\""),
                  HasSubstr("the entry of user 6 in the live Spaces cannot be read: json: "
                            "cannot decode number into field \"broadcast_id\""),
                  HasSubstr("the entry of user 7 in the live Spaces cannot be read")));
}

TEST(LiveSpaces, AnswersThatAreNoListAtAllFail) {
  // An empty object is a valid listing in which nobody asked for is live.
  EXPECT_TRUE(decodeLiveSpaces(R"({"users":{},"refresh_delay_secs":30})", {"1"}));
  // Without "users" it is no listing, never "nobody live".
  EXPECT_FALSE(decodeLiveSpaces(R"({"refresh_delay_secs":30})", {"1"}));
  EXPECT_FALSE(decodeLiveSpaces(R"({"users":[]})", {"1"}));
  EXPECT_FALSE(decodeLiveSpaces("Service Unavailable", {"1"}));
}

TEST(Ids, OnlyPlainIdsPass) {
  EXPECT_TRUE(isUserId("1234567890"));
  EXPECT_TRUE(isSpaceId("1YpKkgjmpXXKj"));
  for (const char* bad : {"", "12a", "-1", "1 2", "123456789012345678901"}) {
    EXPECT_FALSE(isUserId(bad)) << bad;
  }
  // The last text has 33 letters, one over the limit.
  for (const char* bad : {"", "1Ab/..", "1Ab%2F", "1Ab.m4a", "abcdefghijabcdefghijabcdefghijabc"}) {
    EXPECT_FALSE(isSpaceId(bad)) << bad;
  }
}

}  // namespace
}  // namespace tarnwick::watch
