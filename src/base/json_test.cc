/*
 * Checks the writer's escaping and key order, what the reader parses, keeps and refuses, and the
 * wording for answers that are not JSON. Tests with several inputs loop over a table and print the
 * input on failure, so that the failing row can be told.
 */
#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"

namespace tarnwick {
namespace {

TEST(JsonWriter, EscapesForSafeEmbedding) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"quote\" back\\slash", R"("quote\" back\\slash")"},
      {"line\nfeed\ttab\rreturn", R"("line\nfeed\ttab\rreturn")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\xE2\x80\xA8 \xE2\x80\xA9", R"("\u2028 \u2029")"},
      {"bad \xFF byte", R"("bad \ufffd byte")"},
      {"truncated \xE4\xB8", R"("truncated \ufffd\ufffd")"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\x99",
       "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\x99\""},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.string(c.input);
    EXPECT_EQ(w.text(), c.expected) << c.input;
  }
}

TEST(JsonWriter, SortsKeysAndWritesCompact) {
  // Keys are out of order at both levels. The library's object is a sorted map, so they are
  // already in order when the writer walks them.
  const auto value = nlohmann::json::parse(R"({"b": [1, true, null], "a": {"z": "<", "y": 2.5}})");
  EXPECT_EQ(toCompactJson(value), R"({"a":{"y":2.5,"z":"\u003c"},"b":[1,true,null]})");
}

TEST(JsonReader, ReadsOnlyTheFirstValueAndKeepsTheWantedNumberTexts) {
  // The "*" matches index 1 of the array here, and the text after the closing brace must not fail
  // the parse.
  auto doc = parseJson(R"({"a": [1, {"t": 1.7e12}], "n": 1700000000123, "m": 2} trailing garbage)",
                       {{"a", "*", "t"}, {"n"}});
  // An assertion rather than an expectation: the lines below dereference `doc`, which holds no
  // document after a failure.
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->numberAt("/a/1/t"), "1.7e12");
  EXPECT_EQ(doc->numberAt("/n"), "1700000000123");
  EXPECT_EQ(doc->numberAt("/a/0"), "");  // not at a wanted path
  EXPECT_EQ(doc->numberAt("/m"), "");
  EXPECT_EQ(doc->root["m"], 2);
}

// A hostile answer with many numbers under a long key: the reader keeps nothing for numbers
// nobody asked for, so its cost does not grow with key length times number count.
TEST(JsonReader, KeepsNoTextForUnwantedNumbersUnderLongKeys) {
  // Storing a pointer for each array number would take over 40,000 keys of more than 20,000 bytes,
  // some 800 MB. The size check below shows that only the wanted number is kept.
  std::string body = R"({")" + std::string(20000, 'k') + R"(":[)";
  for (int i = 0; i < 40000; ++i) body += "1.5,";
  body += R"(1],"data":{"audioSpace":{"metadata":{"started_at":1.7e12}}}})";
  auto doc = parseJson(body, {{"data", "audioSpace", "metadata", "started_at"}});
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->numberText.size(), 1u);
  EXPECT_EQ(doc->numberAt("/data/audioSpace/metadata/started_at"), "1.7e12");
}

TEST(JsonReader, RefusesNestingPastTheLimit) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The limit itself is still allowed: 256 open brackets pass and 257 do not.
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)));
  auto deep = parseJson(nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "JSON nested deeper than 256 levels");
  // Here the arrays sit inside an object member, so the limit must also hold below a key.
  EXPECT_FALSE(parseJson(R"({"a":)" + nested(100000) + "}"));
}

TEST(JsonReader, WholeValueRefusesTrailingTextAndDeepNesting) {
  EXPECT_TRUE(parseWholeJson(" {\"a\": [1]} \n"));
  // "{} {}" is two valid values, so it is refused for what follows the first; parseJson() would
  // ignore the rest.
  for (std::string text : {std::string(R"({"a":1} trailing)"), std::string(R"({} {})"),
                           std::string(kMaxJsonDepth + 1, '[')}) {
    EXPECT_FALSE(parseWholeJson(text)) << text.substr(0, 20);
  }
}

TEST(JsonReader, RejectsWhatIsNotJson) {
  for (const char* body : {"<html>error</html>", "", "{\"a\":"}) {
    EXPECT_FALSE(parseJson(body)) << body;
  }
}

// An answer that is no JSON is named by what it is, with its status; one that starts like JSON
// is left to the decoder.
TEST(JsonRecord, AnswerThatIsNoJsonIsSaidAsWhatItIs) {
  struct Case {
    const char* body;
    const char* error;  // "" when the decoder speaks
  } cases[] = {
      {"<!DOCTYPE html><html>502</html>",
       "the chat service answered with an HTML page, not JSON (HTTP 502)"},
      {"  \r\n<html>", "the chat service answered with an HTML page, not JSON (HTTP 502)"},
      {"", "the chat service answered with an empty body, not JSON (HTTP 502)"},
      {" \n", "the chat service answered with an empty body, not JSON (HTTP 502)"},
      {"Gateway Timeout", "the chat service answered with text that is not JSON (HTTP 502)"},
      {"{\"a\":", ""},
      {"[1]", ""},
      {"null", ""},
  };
  for (const Case& c : cases) {
    const std::optional<Error> error = notJsonAnswer("the chat service", 502, c.body);
    // No error is compared as "", so the rows with an empty `error` expect nullopt. The cut-off
    // object is one of them, because only its first byte is looked at.
    EXPECT_EQ(error ? error->message() : "", c.error) << c.body;
  }
}

}  // namespace
}  // namespace tarnwick
