/*
 * Runs staleQueryOf over a table of answers, each with the verdict expected of it, and checks the
 * sentence that describeStale makes of a stale one. The last test probes the bounds and characters
 * that isQueryId and isFeatureSwitchName accept. The answers are built in place as HttpResponse
 * values, so no client is involved.
 */
#include "service/graphql_answer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using ::testing::ElementsAreArray;

// One answer and what must be read from it. The last two fields have defaults, so rows for other
// answers, and for an outdated id, can leave them out.
struct AnswerCase {
  std::string name;
  long status;
  std::string body;
  bool stale;
  bool switchesRequired = false;
  std::vector<std::string> missing = {};
};

class StaleAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(StaleAnswer, IsToldFromEveryOtherAnswer) {
  const AnswerCase& c = GetParam();
  const std::optional<StaleQuery> stale = staleQueryOf(HttpResponse{c.status, c.body});
  // Stops the test on a wrong verdict, so that the lines below never look into a missing value.
  ASSERT_EQ(stale.has_value(), c.stale);
  // For an answer that is rightly not stale there is nothing further to compare.
  if (!stale) return;
  EXPECT_EQ(stale->status, c.status);
  EXPECT_EQ(stale->switchesRequired, c.switchesRequired);
  // Compares order and count too, so a name listed twice or out of turn fails.
  EXPECT_THAT(stale->missingSwitches, ElementsAreArray(c.missing));
}

// The rows pair each accepted form with near misses: the unknown-query text makes a 400 stale but
// not a 200, and code 214 alone does not count, though it may stand before an error that does. In
// the row with odd names, the first fails on its capital and its quote, "x y" on its space, and
// the repeated "ok_one" is kept once. The function at the end names each test after its row, so
// the row names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Forms, StaleAnswer,
    ::testing::Values(
        AnswerCase{"EmptyNotFound", 404, "", true},
        AnswerCase{"NotFoundPage", 404, "<html>Not Found</html>", true},
        AnswerCase{"QueryUnspecified", 400,
                   R"({"errors":[{"message":"Query: Unspecified","locations":[]}]})", true},
        AnswerCase{"SwitchesRequired",
                   400,
                   R"({"errors":[{"code":336,"message":"The following features cannot be null: )"
                   R"(spaces_a, spaces_b"}]})",
                   true,
                   true,
                   {"spaces_a", "spaces_b"}},
        // Names that cannot be switches are left out; the answer still says what it says.
        AnswerCase{"SwitchesWithOddNames",
                   400,
                   R"({"errors":[{"code":336,"message":"The following features cannot be null: )"
                   R"(Evil\"Name, ok_one, ok_one, x y"}]})",
                   true,
                   true,
                   {"ok_one"}},
        AnswerCase{"SwitchesUnnamed", 400, R"({"errors":[{"code":336,"message":"Bad features"}]})",
                   true, true},
        AnswerCase{"SecondErrorCounts", 400,
                   R"({"errors":[{"code":214,"message":"Bad request"},)"
                   R"({"message":"Query: Unspecified"}]})",
                   true},
        AnswerCase{"OtherBadRequest", 400, R"({"errors":[{"code":214,"message":"Bad request"}]})",
                   false},
        AnswerCase{"BadRequestNotJson", 400, "<html>Bad Request</html>", false},
        AnswerCase{"ErrorsWithSuccess", 200, R"({"errors":[{"message":"Query: Unspecified"}]})",
                   false},
        AnswerCase{"RefusedToken", 403, R"({"errors":[{"code":239,"message":"Bad guest token."}]})",
                   false}),
    [](const auto& test) { return test.param.name; });

TEST(StaleAnswer, IsSaidNamingTheOperationAndTheStatus) {
  // With nothing in `said`, the sentence goes from the status straight to the reason, without
  // empty brackets.
  EXPECT_EQ(describeStale("AudioSpaceById", StaleQuery{.status = 404}),
            "the service answered the AudioSpaceById query with HTTP 404: its query id is out of "
            "date");
  // Goes through staleQueryOf, so the quoted text is what was really read from the body.
  EXPECT_EQ(describeStale("UserByScreenName",
                          *staleQueryOf(HttpResponse{400, R"({"errors":[{"code":336,"message":)"
                                                          R"("The following features cannot )"
                                                          R"(be null: a_b"}]})"})),
            "the service answered the UserByScreenName query with HTTP 400 (\"The following "
            "features cannot be null: a_b\"): it needs feature switches the request lacked");
}

TEST(QueryIdsAndSwitchNames, TakeOnlyTheirOwnCharacters) {
  // The last id has 64 characters, the longest allowed.
  for (const std::string& id :
       {std::string("ADBlrXqa3wfPRFTBJSvBKa"), std::string("abc_DEF-12"), std::string(64, 'x')}) {
    EXPECT_TRUE(isQueryId(id)) << id;
  }
  // The first two miss the length by one, with 9 and 65 characters. The others are long enough, so
  // only the slash, quote, space or line break can be what refuses them.
  for (const std::string& id :
       {std::string("short_id9"), std::string(65, 'x'), std::string("abc/def/ghi"),
        std::string("abcdefghi\""), std::string("abcdef ghij"), std::string("abcdefghij\n")}) {
    EXPECT_FALSE(isQueryId(id)) << id;
  }
  EXPECT_TRUE(isFeatureSwitchName("spaces_2022_h2_clipping"));
  // The last name has 129 characters, one more than allowed; the others, apart from the empty one,
  // fail on a single character.
  for (const std::string& name :
       {std::string(""), std::string("Upper_case"), std::string("dash-name"), std::string("a b"),
        std::string(129, 'a')}) {
    EXPECT_FALSE(isFeatureSwitchName(name)) << name;
  }
}

}  // namespace
}  // namespace tarnwick
