/*
 * Checks the outcome format and its file: an outcome is written and read back, malformed texts are
 * refused, and existing files and links are left as they were. The format tests work on strings
 * alone, while the file test uses a temporary folder.
 */
#include "watch/recording_outcome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_workspace.h"

namespace tarnwick::watch {
namespace {

TEST(RecordingOutcome, IsOneJsonLineThatReadsBack) {
  // The values are picked to need care: quotes in the paths, a line feed and angle brackets in the
  // cause, and a second decimal in the length.
  const RecordingOutcome outcome{.result = RecordingResult::kPartial,
                                 .output = "/rec/talk \"x\"_partial.m4a",
                                 .sidecar = "/rec/talk \"x\"_partial.m4a.json",
                                 .missing = 3,
                                 .audioSeconds = 3512.44,
                                 .cause = "a <line>\nbreak"};
  const std::string line = toJsonLine(outcome);
  // The line feed must come out as \n in the text, or the outcome would take two lines.
  EXPECT_EQ(line, R"({"result":"partial","output":"/rec/talk \"x\"_partial.m4a",)"
                  R"("sidecar":"/rec/talk \"x\"_partial.m4a.json","missing":3,)"
                  R"("audioSeconds":3512.4,"cause":"a \u003cline\u003e\nbreak"})");
  auto read = recordingOutcomeOf(line);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->result, outcome.result);
  EXPECT_EQ(read->output, outcome.output);
  EXPECT_EQ(read->sidecar, outcome.sidecar);
  EXPECT_EQ(read->missing, outcome.missing);
  ASSERT_TRUE(read->audioSeconds);
  // Not 3512.44: writing rounded the length to one decimal.
  EXPECT_DOUBLE_EQ(*read->audioSeconds, 3512.4);
  EXPECT_EQ(read->cause, outcome.cause);
  // Fields a later version adds are passed over.
  auto later = recordingOutcomeOf(R"({"result":"finished","output":"/a.m4a","codec":"aac"})");
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(later->result, RecordingResult::kFinished);
  EXPECT_EQ(later->audioSeconds, std::nullopt) << "an outcome without it: unknown";
}

TEST(RecordingOutcome, AnythingElseIsNoOutcome) {
  for (const char* text :
       {"", "null", "[]", "{}", R"({"result":"done"})", R"({"result":"failed","missing":-1})",
        R"({"result":"failed","cause":7})", R"({"result":"finished","output":["/a.m4a"]})",
        R"({"result":"finished","audioSeconds":"9"})", R"({"result":"finished","audioSeconds":-1})",
        R"({"result":"finished","audioSeconds":1e300})"}) {
    EXPECT_FALSE(recordingOutcomeOf(text)) << text;
  }
}

// The file is made new: one that is there already, or a link, is never written through.
TEST(RecordingOutcome, TheFileIsNewAndReadOnlyAsARegularFile) {
  tarnwick::testing::TempWorkspace workspace;
  const std::string path = (workspace.dir / "rec.outcome.json").string();
  ASSERT_TRUE(writeRecordingOutcome(path, {.result = RecordingResult::kFinished, .output = "/a"}));
  auto read = readRecordingOutcome(path);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->output, "/a");
  // The second write must fail and leave the first outcome readable, with its output still "/a".
  EXPECT_FALSE(writeRecordingOutcome(path, {.cause = "second"}));
  EXPECT_EQ(readRecordingOutcome(path)->output, "/a");

  EXPECT_FALSE(readRecordingOutcome((workspace.dir / "missing.json").string()));

  const std::filesystem::path target = workspace.dir / "target";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // link is tried.
  std::ofstream(target) << "untouched";
  const std::string link = (workspace.dir / "link.outcome.json").string();
  std::error_code noLinks;  // a Windows user may not make links
  // With an error code the call does not throw; where links cannot be made, the test ends here.
  std::filesystem::create_symlink(target, link, noLinks);
  if (noLinks) return;
  EXPECT_FALSE(writeRecordingOutcome(link, {.cause = "through a link"}));
  EXPECT_FALSE(readRecordingOutcome(link));
  // Read through the target's own path, to show that nothing was written by way of the link.
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
}

}  // namespace
}  // namespace tarnwick::watch
