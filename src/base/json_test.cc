#include <gtest/gtest.h>

#include "base/json_reader.h"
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
  const auto value = nlohmann::json::parse(R"({"b": [1, true, null], "a": {"z": "<", "y": 2.5}})");
  EXPECT_EQ(toCompactJson(value), R"({"a":{"y":2.5,"z":"\u003c"},"b":[1,true,null]})");
}

TEST(JsonReader, ReadsOnlyTheFirstValueAndKeepsNumberText) {
  auto doc = parseJson(R"({"a": [1, {"t": 1.7e12}], "n": 1700000000123} trailing garbage)");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->numberAt("/a/1/t"), "1.7e12");
  EXPECT_EQ(doc->numberAt("/n"), "1700000000123");
  EXPECT_EQ(doc->numberAt("/a/0"), "1");
  EXPECT_EQ(doc->numberAt("/missing"), "");
}

TEST(JsonReader, RejectsWhatIsNotJson) {
  for (const char* body : {"<html>error</html>", "", "{\"a\":"}) {
    EXPECT_FALSE(parseJson(body)) << body;
  }
}

}  // namespace
}  // namespace tarnwick
