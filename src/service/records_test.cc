/*
 * Checks the decoding of lookup, stream and search answers and the exact text of the metadata
 * file. One sample lookup answer feeds both the decoding test and the byte-exact one, and the
 * table-driven tests splice small JSON fragments into a fixed frame. Strict and lenient decoding
 * are told apart by what a wrong type does: it fails decodeGraphQLResponse as a whole, but costs
 * applyGraphQLUpdate only the field concerned.
 */
#include "service/records.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The sample carries an "unknown" key and leaves out streamUrl on purpose of the tests below: the
// first must be ignored, the second must come out as "". The & in the title exercises escaping.
constexpr const char* kLookup = R"({"data":{"audioSpace":{"metadata":{
  "state":"Ended","is_space_available_for_replay":true,"media_key":"28_1","title":"Tom & Jerry",
  "participant_count":17,"started_at":1700000000123,"unknown":[1,2],
  "creator_results":{"result":{"legacy":{"name":"Host","screen_name":"host",
  "profile_image_url_https":"https://pbs/x_normal.jpg","rest_id":"42"}}}}}}})";

TEST(Records, DecodesLookupAnswer) {
  auto r = decodeGraphQLResponse(kLookup);
  // ASSERT leaves the test on failure, so the result is not dereferenced when it holds an error.
  ASSERT_TRUE(r) << r.error().message();
  const SpaceMetadata& m = r->data.audioSpace.metadata;
  EXPECT_EQ(m.state, "Ended");
  EXPECT_TRUE(m.isSpaceAvailableReplay);
  EXPECT_EQ(m.mediaKey, "28_1");
  EXPECT_EQ(m.participantCount, 17);
  EXPECT_EQ(m.startedAt, "1700000000123");
  EXPECT_EQ(m.creatorResults.result.legacy.screenName, "host");
  EXPECT_TRUE(r->errors.empty());
}

TEST(Records, WrongTypesFailTheWholeDecoding) {
  // Each body has one value of the wrong type: four kinds of field, then the containers data and
  // errors, and last a root that is not an object. "3" in quotes is refused as a count, although a
  // quoted number passes as a start time; "soon" fails there because it is not a number.
  for (const char* body : {
           R"({"data":{"audioSpace":{"metadata":{"title":5}}}})",
           R"({"data":{"audioSpace":{"metadata":{"participant_count":1.5}}}})",
           R"({"data":{"audioSpace":{"metadata":{"participant_count":"3"}}}})",
           R"({"data":{"audioSpace":{"metadata":{"started_at":"soon"}}}})",
           R"({"data":{"audioSpace":{"metadata":{"is_space_available_for_replay":"yes"}}}})",
           R"({"data":"none"})",
           R"({"errors":{"message":"x"}})",
           R"([1,2])",
       }) {
    EXPECT_FALSE(decodeGraphQLResponse(body)) << body;
  }
}

TEST(Records, AbsentAndNullLeaveFieldsEmpty) {
  // Null is tried both for a text field and for errors, where an array would be expected; neither
  // counts as a wrong type.
  auto r =
      decodeGraphQLResponse(R"({"data":{"audioSpace":{"metadata":{"title":null}}},"errors":null})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->data.audioSpace.metadata.empty());
}

TEST(Records, StartedAtKeepsTheLiteralText) {
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {{"1700000000123", "1700000000123"},
               {"1.700000000123e12", "1.700000000123e12"},
               {"\"1700000000123\"", "1700000000123"},
               {"null", ""}};
  // An exponent must survive unchanged, quotes around a number are dropped, and null leaves the
  // text empty.
  for (const auto& c : cases) {
    // c.json goes in as raw JSON, so a case that means a string brings its own quotes. The four
    // closing braces match the four objects opened in the prefix.
    auto r = decodeGraphQLResponse(
        std::string(R"({"data":{"audioSpace":{"metadata":{"started_at":)") + c.json + "}}}}");
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(r->data.audioSpace.metadata.startedAt, c.expected);
  }
}

TEST(Records, SidecarIsByteExactInFieldOrder) {
  auto r = decodeGraphQLResponse(kLookup);
  ASSERT_TRUE(r);
  EXPECT_EQ(toSidecarJson(r->data.audioSpace),
            R"({"metadata":{"state":"Ended","is_space_available_for_replay":true,)"
            R"("media_key":"28_1","streamUrl":"","title":"Tom \u0026 Jerry",)"
            R"("participant_count":17,"started_at":1700000000123,"creator_results":{"result":)"
            R"({"legacy":{"name":"Host","screen_name":"host",)"
            R"("profile_image_url_https":"https://pbs/x_normal.jpg","rest_id":"42"}}}}})");
  // A default record still writes all its keys, with started_at as 0 because its empty text would
  // not be a JSON value.
  EXPECT_EQ(toSidecarJson(AudioSpace{}),
            R"({"metadata":{"state":"","is_space_available_for_replay":false,"media_key":"",)"
            R"("streamUrl":"","title":"","participant_count":0,"started_at":0,)"
            R"("creator_results":{"result":{"legacy":{"name":"","screen_name":"",)"
            R"("profile_image_url_https":"","rest_id":""}}}}})");
}

// All four updates go to the same record, so the checks at the end see what is left after the
// whole series.
TEST(Records, LiveUpdateKeepsEarlierValuesAndSkipsBadFields) {
  GraphQLResponse record;
  applyGraphQLUpdate(
      R"({"data":{"audioSpace":{"metadata":{"state":"Running","title":"T","media_key":"k"}}}})",
      record);
  // The title of the wrong type comes before the count in the walk, so a count of 3 proves that
  // decoding went on past the bad field.
  applyGraphQLUpdate(R"({"data":{"audioSpace":{"metadata":{"title":7,"participant_count":3}}}})",
                     record);
  applyGraphQLUpdate("<html>not json</html>", record);
  // An audioSpace without metadata must not reset what the earlier polls gave.
  applyGraphQLUpdate(R"({"data":{"audioSpace":{}}})", record);
  const SpaceMetadata& m = record.data.audioSpace.metadata;
  EXPECT_EQ(m.state, "Running");
  EXPECT_EQ(m.title, "T");
  EXPECT_EQ(m.mediaKey, "k");
  EXPECT_EQ(m.participantCount, 3);
}

TEST(Records, StreamResponsePrefersLocation) {
  auto both = decodeStreamResponse(
      R"({"source":{"location":"L","noRedirectPlaybackUrl":"N","chatToken":"C"}})");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->playlistAddress(), "L");
  EXPECT_EQ(both->source.chatToken, "C");
  auto fallback = decodeStreamResponse(R"({"source":{"noRedirectPlaybackUrl":"N"}})");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->playlistAddress(), "N");
}

// Two elements with different spellings show that the number's text is kept for each entry of the
// array, not just the first, and that the order of the answer holds.
TEST(Records, SearchResponseKeepsEachStartTimeAsWritten) {
  auto found = decodeSearchResponse(R"({"data":{"audioSpaces":[{"metadata":{"started_at":1.7e12}},)"
                                    R"({"metadata":{"started_at":1700000000123}}]}})");
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->data.spaces.size(), 2u);
  EXPECT_EQ(found->data.spaces[0].metadata.startedAt, "1.7e12");
  EXPECT_EQ(found->data.spaces[1].metadata.startedAt, "1700000000123");
}

// The inner token wins unless it is empty or absent. The number 7 at the top level gives "" and
// the decoding still succeeds, unlike a wrong type within the record's other fields.
TEST(Records, ChatTokenFallsBackToTheTopLevelOne) {
  struct Case {
    const char* body;
    const char* token;
  } cases[] = {
      {R"({"source":{"chatToken":"inner"},"chatToken":"outer"})", "inner"},
      {R"({"source":{"chatToken":""},"chatToken":"outer"})", "outer"},
      {R"({"source":{"location":"L"},"chatToken":"outer"})", "outer"},
      {R"({"source":{"location":"L"},"chatToken":7})", ""},
      {R"({"source":{"location":"L"}})", ""},
  };
  for (const auto& c : cases) {
    auto r = decodeStreamResponse(c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->chatToken(), c.token) << c.body;
  }
}

// The id within legacy goes first, and the one beside it fills in, even when there is no legacy at
// all. A numeric id beside legacy is passed over without failing the strict decoding.
TEST(Records, CreatorIdBesideLegacyIsTakenWhenLegacyHasNone) {
  struct Case {
    const char* result;
    const char* restID;
  } cases[] = {
      {R"({"rest_id":"99","legacy":{"name":"H"}})", "99"},
      {R"({"rest_id":"99","legacy":{"rest_id":"42"}})", "42"},
      {R"({"rest_id":"99"})", "99"},
      {R"({"rest_id":99,"legacy":{"name":"H"}})", ""},
  };
  for (const auto& c : cases) {
    const std::string body =
        std::string(R"({"data":{"audioSpace":{"metadata":{"creator_results":{"result":)") +
        c.result + "}}}}}";
    auto strict = decodeGraphQLResponse(body);
    ASSERT_TRUE(strict) << c.result;
    EXPECT_EQ(strict->data.audioSpace.metadata.creatorResults.result.legacy.restID, c.restID)
        << c.result;
    // The same bodies go through the lenient path on an empty record, which must agree with the
    // strict one in each case.
    GraphQLResponse live;
    applyGraphQLUpdate(body, live);
    EXPECT_EQ(live.data.audioSpace.metadata.creatorResults.result.legacy.restID, c.restID)
        << c.result;
  }
}

}  // namespace
}  // namespace tarnwick
