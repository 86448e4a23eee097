/*
 * Feeds raw chat events to parseChatMessage and compares the line it returns, where "" means the
 * event gives no line. The helpers build the nested JSON texts, and one parameterized test runs
 * them all from a table. Cases that need a shape the helpers cannot produce spell out their JSON
 * by hand.
 */
#include "chat/chat_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

using Json = nlohmann::json;

// The event layers are JSON texts inside JSON texts; these build them from readable objects.
std::string event(const Json& kind, const Json& payload) {
  // The payload is dumped to text before it goes into the event, as the parser ignores a payload
  // that is an object.
  return Json{{"kind", kind}, {"payload", payload.dump()}}.dump();
}
// Adds the third layer, the body as text inside the payload. A null sender leaves the key out
// altogether. `kind` is a Json so that cases can pass 1.0 or the text "1" in place of the number.
std::string chat(const Json& sender, const Json& body, const Json& kind = 1) {
  Json payload = {{"body", body.dump()}};
  if (!sender.is_null()) payload["sender"] = sender;
  return event(kind, payload);
}
// The outer kind is fixed at 2, which marks a presence notice; the kind inside the payload then
// tells joined (1) from left (2). Null leaves either key out.
std::string presence(const Json& sender, const Json& presenceKind) {
  Json payload = Json::object();
  if (!sender.is_null()) payload["sender"] = sender;
  if (!presenceKind.is_null()) payload["kind"] = presenceKind;
  return event(2, payload);
}

// Carries both names, so a line starting with "Anna" shows that the display name is preferred to
// "@anna".
const Json kAnna = {{"display_name", "Anna"}, {"username", "anna"}};

// `name` becomes part of the test's name, so it must be unique and hold only letters and digits or
// the like, without spaces.
struct Case {
  const char* name;
  std::string raw;
  std::string line;
};

class ParseChatMessage : public ::testing::TestWithParam<Case> {};

TEST_P(ParseChatMessage, GivesTheLineOrNothing) {
  EXPECT_EQ(parseChatMessage(GetParam().raw), GetParam().line) << GetParam().raw;
}

// Values of the wrong type count as absent: a null display name falls back to "@anna", while an
// empty one is still text and gives ": a". The outer kind alone picks the form, so a chat whose
// payload also carries kind 2 stays a chat. KindWithExponent is written by hand because dump()
// would not keep the spelling 1e0. Line breaks pass through here unchanged, since escaping belongs
// to chatFileLine.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseChatMessage,
    ::testing::Values(
        Case{"Chat", chat(kAnna, {{"type", "Chat"}, {"body", "hello"}}), "Anna: hello"},
        Case{"HeartWithText", chat(kAnna, {{"type", "Heart"}, {"body", "<3"}}), "Anna: <3"},
        Case{"HeartWithoutText", chat(kAnna, {{"type", "Heart"}}), ""},
        Case{"EmptyText", chat(kAnna, {{"type", "Chat"}, {"body", ""}}), ""},
        Case{"TypeInOtherCase", chat(kAnna, {{"type", "chat"}, {"body", "x"}}), ""},
        Case{"OtherType", chat(kAnna, {{"type", "Location"}, {"body", "x"}}), ""},
        Case{"NumericTypeOneIsChat", chat(kAnna, {{"type", 1}, {"body", "hi"}}), "Anna: hi"},
        Case{"NumericTypeTwoIsHeart", chat(kAnna, {{"type", 2}, {"body", "<3"}}), "Anna: <3"},
        Case{"NumericTypeThree", chat(kAnna, {{"type", 3}, {"body", "x"}}), ""},
        Case{"TypeOneAsText", chat(kAnna, {{"type", "1"}, {"body", "x"}}), ""},
        Case{"NoSender", chat(nullptr, {{"type", "Chat"}, {"body", "hi"}}), ": hi"},
        Case{"SenderAsText", chat("Anna", {{"type", "Chat"}, {"body", "hi"}}), ": hi"},
        Case{"EmptyDisplayNameWins",
             chat({{"display_name", ""}, {"username", "anna"}}, {{"type", "Chat"}, {"body", "a"}}),
             ": a"},
        Case{"UsernameWhenDisplayNameNull",
             chat({{"display_name", nullptr}, {"username", "anna"}},
                  {{"type", "Chat"}, {"body", "a"}}),
             "@anna: a"},
        Case{"UsernameWhenDisplayNameMissing",
             chat({{"username", "anna"}}, {{"type", "Chat"}, {"body", "a"}}), "@anna: a"},
        Case{"TextKeepsLineBreaks", chat(kAnna, {{"type", "Chat"}, {"body", "one\ntwo"}}),
             "Anna: one\ntwo"},
        Case{"KindAsDecimal", chat(kAnna, {{"type", "Chat"}, {"body", "x"}}, 1.0), "Anna: x"},
        Case{
            "KindWithExponent",
            R"({"kind":1e0,"payload":"{\"body\":\"{\\\"type\\\":\\\"Chat\\\",\\\"body\\\":\\\"x\\\"}\"}"})",
            ": x"},
        Case{"KindAsText", chat(kAnna, {{"type", "Chat"}, {"body", "x"}}, "1"), ""},
        Case{"ChatPayloadCarryingKind",
             event(1, {{"kind", 2}, {"body", Json{{"type", "Chat"}, {"body", "x"}}.dump()}}),
             ": x"},
        Case{
            "PayloadAsObject",
            Json{{"kind", 1}, {"payload", {{"body", Json{{"type", "Chat"}, {"body", "x"}}.dump()}}}}
                .dump(),
            ""},
        Case{"BodyAsObject", event(1, {{"body", {{"type", "Chat"}, {"body", "x"}}}}), ""},
        Case{"Joined", presence(kAnna, 1), "* Anna joined"},
        Case{"Left", presence({{"username", "anna"}}, 2), "* @anna left"},
        Case{"JoinedWithoutSender", presence(nullptr, 1), "*  joined"},
        Case{"PresenceKindThree", presence(kAnna, 3), ""},
        Case{"PresenceWithoutKind", presence(kAnna, nullptr), ""},
        Case{"OtherOuterKind", event(3, {{"kind", 1}}), ""},
        Case{"NoOuterKind", Json{{"payload", "{}"}}.dump(), ""},
        Case{"PayloadNotJson", Json{{"kind", 1}, {"payload", "{oops"}}.dump(), ""},
        Case{"JsonNull", "null", ""}, Case{"Array", "[1,2]", ""}, Case{"Number", "7", ""},
        Case{"NotJson", "<html>", ""}, Case{"Empty", "", ""},
        // A message nested a million levels deep must neither overflow the stack nor stall.
        Case{"NestedAMillionDeep", std::string(1'000'000, '[') + std::string(1'000'000, ']'), ""},
        Case{"PayloadNestedAMillionDeep",
             Json{{"kind", 1}, {"payload", std::string(1'000'000, '[')}}.dump(), ""}),
    [](const ::testing::TestParamInfo<Case>& test) { return test.param.name; });

}  // namespace
}  // namespace tarnwick
