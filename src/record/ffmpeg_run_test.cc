/*
 * Pins down the exact argument lists given to ffmpeg and how its output is read back. No process
 * is started: the argument tests compare whole lists, and the report tests feed lines by hand to
 * takeProgressLine and takeErrorLine. A changed option or order in ffmpegArguments therefore has
 * to be changed here too.
 */
#include "record/ffmpeg_run.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

TEST(FFmpegArguments, CopyAudioWithOptionalCoverAndTags) {
  // Errors only (no banner with the title shown raw), and a progress report to read.
  const Args report = {"-hide_banner", "-nostats", "-loglevel", "error", "-progress", "pipe:1"};
  // Puts the shared options in front, so a case lists only what its tags change.
  const auto with = [&](Args rest) {
    Args args = report;
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  struct Case {
    const char* name;
    AudioTags tags;
    Args expected;
  } cases[] = {
      {"no cover, no tags", {}, with({"-y", "-i", "in.ts", "-c", "copy", "out.m4a"})},
      {"cover and all tags",
       {.title = "T", .artist = "a", .composer = "C", .coverPath = "cover.jpg"},
       with({"-y",           "-i",        "in.ts",   "-i",        "cover.jpg", "-c",
             "copy",         "-map",      "0",       "-map",      "1",         "-disposition:v:0",
             "attached_pic", "-metadata", "title=T", "-metadata", "artist=a",  "-metadata",
             "composer=C",   "out.m4a"})},
      {"artist only",
       {.artist = "a"},
       with({"-y", "-i", "in.ts", "-c", "copy", "-metadata", "artist=a", "out.m4a"})},
      {"composer without title",
       {.composer = "C"},
       with({"-y", "-i", "in.ts", "-c", "copy", "-metadata", "composer=C", "out.m4a"})},
      {"special characters stay one argument",
       {.title = "a \"b\" & c; $(d)"},
       with(
           {"-y", "-i", "in.ts", "-c", "copy", "-metadata", "title=a \"b\" & c; $(d)", "out.m4a"})},
  };
  // The media argument is left at its audio default; comparing whole vectors checks the order and
  // that no empty tag leaves an argument behind.
  for (const auto& c : cases) {
    EXPECT_EQ(ffmpegArguments("in.ts", "out.m4a", c.tags), c.expected) << c.name;
  }
}

// A capture with video: whole into a container that takes video, the cover only where it stays
// cover art (MP4); the audio alone into an audio container.
TEST(FFmpegArguments, VideoIsCopiedWholeOnlyWhereTheContainerTakesIt) {
  // The cover is set for every case, so a list without it shows that the container made it go.
  const AudioTags tags{.coverPath = "cover.jpg"};
  const Args head = {"-hide_banner", "-nostats", "-loglevel", "error", "-progress",
                     "pipe:1",       "-y",       "-i",        "in.ts"};
  const auto with = [&](Args rest) {
    Args args = head;
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  // The upper-case "out.MKV" also checks that the extension is matched regardless of case.
  struct Case {
    const char* output;
    Args expected;
  } cases[] = {
      {"out.mp4", with({"-i", "cover.jpg", "-c", "copy", "-map", "0:v:0", "-map", "0:a", "-map",
                        "1", "-disposition:v:1", "attached_pic", "out.mp4"})},
      {"out.MKV", with({"-c", "copy", "-map", "0:v:0", "-map", "0:a", "out.MKV"})},
      {"out.mov", with({"-c", "copy", "-map", "0:v:0", "-map", "0:a", "out.mov"})},
      {"out.m4a", with({"-i", "cover.jpg", "-c", "copy", "-map", "0:a", "-map", "1",
                        "-disposition:v:0", "attached_pic", "out.m4a"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ffmpegArguments("in.ts", c.output, tags, CapturedMedia::kVideo), c.expected)
        << c.output;
  }
}

// The last time before the end counts: 23220 is replaced by 9125442 microseconds, which gives
// 9.125442 s. Without "progress=end" a time that was read is not taken as the length.
TEST(FFmpegReport, TheLengthIsWhatTheEndedProgressReportSays) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::optional<double> length;
  } cases[] = {
      {"ended",
       {"out_time_us=23220", "progress=continue", "out_time_us=9125442", "progress=end"},
       9.125442},
      {"not ended", {"out_time_us=23220", "progress=continue"}, std::nullopt},
      {"no output time yet", {"out_time_us=N/A", "progress=end"}, std::nullopt},
      {"before the output's start", {"out_time_us=-23220", "progress=end"}, std::nullopt},
      {"other keys and no value",
       {"total_size=1000", "out_time_us=", "bitrate", "progress=end"},
       std::nullopt},
  };
  // A fresh report for each case, since times carry over from line to line.
  for (const auto& c : cases) {
    FFmpegReport report;
    for (const char* line : c.lines) report.takeProgressLine(line);
    // ASSERT rather than EXPECT, because the length is dereferenced below.
    ASSERT_EQ(report.outputLength.has_value(), c.length.has_value()) << c.name;
    if (c.length) {
      EXPECT_DOUBLE_EQ(report.outputLength->count(), *c.length) << c.name;
    }
  }
}

// One report is used throughout, so each step builds on the lines taken before it.
TEST(FFmpegReport, AFailureGivesTheLastTellingErrorLineAsItsReason) {
  FFmpegReport report{.exit = {.code = 1}};
  EXPECT_EQ(report.failure().message(), "exit status 1");
  report.takeErrorLine("cover.jpg: Invalid data found when processing input");
  report.takeErrorLine("Conversion failed!");
  // The newer "Conversion failed!" is passed over in favour of the line before it.
  EXPECT_EQ(report.failure().message(),
            "exit status 1 (cover.jpg: Invalid data found when processing input)");
  EXPECT_TRUE(report.said("cover.jpg"));
  EXPECT_FALSE(report.said("in.ts"));

  // The first lines are kept, and always the last one.
  for (int i = 0; i < 100; ++i) report.takeErrorLine("line " + std::to_string(i));
  EXPECT_TRUE(report.said("cover.jpg"));
  EXPECT_EQ(report.errors.back(), "line 99");
  EXPECT_LE(report.errors.size(), 32u);
  // 0x10000 is 65536, the lowest code written in hexadecimal.
  EXPECT_EQ((FFmpegReport{.exit = {.code = 0x10000}}).failure().message(), "exit status 0x10000");
  // A signal is reported in place of an exit code.
  EXPECT_EQ((FFmpegReport{.exit = {.signal = 9}}).failure().message(), "signal: 9");
}

}  // namespace
}  // namespace tarnwick
