/*
 * Sends completion requests through the whole command line, as a shell script would, and compares
 * the printed answer with the exact text expected. A table of word lists covers names, flags and
 * values without descriptions, and a separate test asks for descriptions. Both go through one
 * helper, which fails the test if the request runs a command or writes an error.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/tarnwick_commands.h"
#include "testing/test_names.h"

namespace tarnwick {
namespace {

// Answers a completion request the way the shell scripts send it.
std::string request(std::vector<std::string> words, bool descriptions = false) {
  // The request's own name goes in front, so the words to complete follow it as arguments; which
  // of the two names it is decides whether descriptions are asked for.
  words.insert(words.begin(), std::string(descriptions ? cli::kCompleteRequest
                                                       : cli::kCompleteRequestNoDescriptions));
  Settings settings;
  std::ostringstream out;
  std::ostringstream err;
  runCommandLine(
      words, settings,
      [](const Settings&) {
        ADD_FAILURE() << "record ran";
        return CommandOutcome::kSucceeded;
      },
      [](const Settings&) {
        ADD_FAILURE() << "list ran";
        return CommandOutcome::kSucceeded;
      },
      out, err);
  EXPECT_EQ(err.str(), "");
  return out.str();
}

struct Case {
  std::vector<std::string> words;  // the last one is the word under the cursor
  std::string answer;
};

class CompletionRequest : public testing::TestWithParam<Case> {};

TEST_P(CompletionRequest, Answers) { EXPECT_EQ(request(GetParam().words), GetParam().answer); }

// An answer closes with a colon and a number: `:0` where file names are to be offered, `:4` in the
// other cases. In `-s x --with-chat --s` the short `-s` uses up `--space`, so nothing is left to
// offer. The last case sends no word and gets the same answer as an empty word.
INSTANTIATE_TEST_SUITE_P(
    Tarnwick, CompletionRequest,
    testing::Values(
        Case{{"li"}, "list\n:4\n"}, Case{{""}, "completion\nhelp\nlist\nwatch\n:4\n"},
        Case{{"--"},
             "--client-id\n--cookie\n--from-start\n--help\n--oauth\n--output\n--replay-wait\n"
             "--space\n--verbose\n--version\n--with-chat\n:4\n"},
        // Root-only flags are not offered after list; inherited ones are.
        Case{{"list", "--"}, "--client-id\n--help\n--live\n--oauth\n--query\n:4\n"},
        Case{{"--oauth", "list", "-"}, "--client-id\n--help\n-h\n--live\n-l\n--query\n-q\n:4\n"},
        // Flags already given are not offered again.
        Case{{"-s", "x", "--with-chat", "--s"}, ":4\n"}, Case{{"--oauth", "--o"}, "--output\n:4\n"},
        // An option's value: the shell offers file names.
        Case{{"-o", ""}, ":0\n"}, Case{{"list", "--query", "m"}, ":0\n"},
        Case{{"--output=f"}, ":0\n"}, Case{{"--oauth=t"}, ":4\n"},
        Case{{"help", "l"}, "list\n:4\n"}, Case{{"help", "completion", "f"}, "fish\n:4\n"},
        Case{{"completion", ""}, "bash\nfish\npowershell\nzsh\n:4\n"},
        Case{{"https://x.com/i/spaces/1", ""}, ":4\n"}, Case{{"list", ""}, ":4\n"},
        Case{{"--", "--"}, ":4\n"}, Case{{}, "completion\nhelp\nlist\nwatch\n:4\n"}),
    [](const auto& test) { return test_names::wordsName(test.param.words); });

TEST(CompletionRequest, DescriptionsFollowATab) {
  EXPECT_EQ(request({"list", "--l"}, true), "--live\tShow only live spaces\n:4\n");
  EXPECT_EQ(request({"he"}, true), "help\tHelp about any command\n:4\n");
}

}  // namespace
}  // namespace tarnwick
