/*
 * Tests filling in a name pattern and refusing a bad one, with kTalk as the sample recording.
 */
#include "watch/name_template.h"

#include <gtest/gtest.h>

#include "naming/slug.h"

namespace tarnwick::watch {
namespace {

const NameFields kTalk{
    .host = "Alpha_1", .title = "Café talk!", .date = "20260131-070001", .id = "1YqKDqWqdPLxV"};

TEST(NameTemplate, TheDefaultIsTodaysNameAndFieldsFillIn) {
  // The expected title goes through sanitizeFilename() as well, so this holds whatever that
  // function makes of "é" or "!". The third expectation does fix one of its effects: the id comes
  // out in lower case.
  EXPECT_EQ(nameFromTemplate(kDefaultNameTemplate, kTalk),
            naming::sanitizeFilename(kTalk.title) + "_" + kTalk.date);
  EXPECT_EQ(nameFromTemplate(kDefaultNameTemplate, {.host = "Alpha_1", .date = "d"}),
            naming::sanitizeFilename("Alpha_1") + "_d");
  EXPECT_EQ(nameFromTemplate("{host}.{id}-{date}", kTalk),
            naming::sanitizeFilename("Alpha_1") + ".1yqkdqwqdplxv-20260131-070001");
  // Long titles, twice over: cut to a name every file system takes.
  NameFields longTitle = kTalk;
  longTitle.title = std::string(300, 'x');
  EXPECT_EQ(nameFromTemplate("{title}{title}", longTitle).size(), kTemplateNameMaxBytes);
}

TEST(NameTemplate, OnlyKnownFieldsAndSafeCharactersPass) {
  EXPECT_TRUE(checkNameTemplate(kDefaultNameTemplate));
  EXPECT_TRUE(checkNameTemplate("{host}_{date}_{title}_{id}"));
  // The reasons differ: no field at all, a separator, an unclosed brace, an unknown or nameless
  // field, a space.
  for (const char* bad :
       {"", "talk", "{host}/{title}", "..\\\\{id}", "{host", "{when}", "{title} x", "{}"}) {
    EXPECT_FALSE(checkNameTemplate(bad)) << bad;
  }
  // The whole sentence is compared, as it is what the user gets to read.
  EXPECT_EQ(checkNameTemplate("{host}/{title}").error().message(),
            "--name-template \"{host}/{title}\": a character a file name must not hold (use "
            "{host}, {title}, {date} and {id}, with letters, digits, \"-\", \"_\" and \".\" "
            "between them)");
}

}  // namespace
}  // namespace tarnwick::watch
