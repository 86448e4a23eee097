/*
 * Checks which errors reach the console, and in what form, by capturing the output and comparing
 * it with what is expected.
 */
#include "service/graphql_errors.h"

#include <gtest/gtest.h>

#include "testing/string_console.h"

namespace tarnwick {
namespace {

std::vector<GraphQLError> errors(std::initializer_list<const char*> messages) {
  std::vector<GraphQLError> list;
  for (const char* message : messages) list.push_back({message});
  return list;
}

TEST(GraphQLErrorNotes, EachMessageOnceAFewPerAnswerTheRoutineOneOnlyWhenVerbose) {
  testing::StringConsole console;
  GraphQLErrorNotes notes(console, /*verbose=*/false);
  // The routine message is remembered silently, a, b and c use up the three lines, and d ends the
  // loop before it is remembered.
  notes.note("AudioSpaceById", errors({"Dependency: Unspecified", "a", "b", "c", "d"}));
  // Here a is a repeat, the trailing space makes a new entry that still counts as routine, and d
  // gets its line at last.
  notes.note("AudioSpaceById", errors({"a", "dependency: unspecified ", "d"}));
  EXPECT_EQ(console.take(),
            "[!] The service's AudioSpaceById answer also says: a\n"
            "[!] The service's AudioSpaceById answer also says: b\n"
            "[!] The service's AudioSpaceById answer also says: c\n"
            "[!] The service's AudioSpaceById answer also says: d\n");

  GraphQLErrorNotes verbose(console, /*verbose=*/true);
  verbose.note("UserByScreenName", errors({"Dependency: Unspecified", "Dependency: Unspecified"}));
  EXPECT_EQ(console.take(),
            "[*] The service's UserByScreenName answer also says: Dependency: Unspecified\n");
}

TEST(GraphQLErrorNotes, ALongMessageIsCutShort) {
  testing::StringConsole console;
  GraphQLErrorNotes notes(console, /*verbose=*/false);
  notes.note("AudioSpaceById", errors({std::string(5000, 'x').c_str()}));
  const std::string line = console.take();
  // The 300 bytes kept of the message leave just under 100 for the wording around them.
  EXPECT_LT(line.size(), 400u);
  EXPECT_NE(line.find("bytes in all"), std::string::npos) << line;
}

}  // namespace
}  // namespace tarnwick
