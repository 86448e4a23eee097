#include "record/ffmpeg_finish.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

TEST(FFmpegArguments, CopyAudioWithOptionalCoverAndTags) {
  struct Case {
    const char* name;
    AudioTags tags;
    Args expected;
  } cases[] = {
      {"no cover, no tags", {}, {"-y", "-i", "in.ts", "-c", "copy", "out.m4a"}},
      {"cover and all tags",
       {.title = "T", .artist = "a", .composer = "C", .coverPath = "cover.jpg"},
       {"-y",           "-i",        "in.ts",   "-i",        "cover.jpg", "-c",
        "copy",         "-map",      "0",       "-map",      "1",         "-disposition:v:0",
        "attached_pic", "-metadata", "title=T", "-metadata", "artist=a",  "-metadata",
        "composer=C",   "out.m4a"}},
      {"artist only",
       {.artist = "a"},
       {"-y", "-i", "in.ts", "-c", "copy", "-metadata", "artist=a", "out.m4a"}},
      {"composer without title",
       {.composer = "C"},
       {"-y", "-i", "in.ts", "-c", "copy", "-metadata", "composer=C", "out.m4a"}},
      {"special characters stay one argument",
       {.title = "a \"b\" & c; $(d)"},
       {"-y", "-i", "in.ts", "-c", "copy", "-metadata", "title=a \"b\" & c; $(d)", "out.m4a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ffmpegArguments("in.ts", "out.m4a", c.tags), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
