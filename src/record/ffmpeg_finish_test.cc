/*
 * Checks when a finished file counts as lacking captured audio, and the sentence that tells the
 * user so. Each case runs lostAudio on made-up segment lengths and, where a loss is expected,
 * compares the text of describe().
 */
#include "record/ffmpeg_finish.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Adds up segments as a capture would; an empty entry stands for one whose length could not be
// measured.
WrittenAudio written(std::vector<std::optional<double>> segments) {
  WrittenAudio audio;
  for (const auto& seconds : segments) {
    audio.add(seconds ? std::optional(AudioSeconds(*seconds)) : std::nullopt);
  }
  return audio;
}

// Three segments of 3.0 s allow a shortfall of one segment: 6.1 s is 2.9 s short and passes, 5.9 s
// is 3.1 s short and does not.
TEST(LostAudio, AFileShortByMoreThanOneSegmentOrUnreadableInputLostAudio) {
  struct Case {
    const char* name;
    WrittenAudio written;
    std::optional<double> length;
    std::string inputError;
    const char* lost;  // nullptr: nothing is lost
  } cases[] = {
      {"whole", written({3.0, 3.0, 3.0}), 8.98, "", nullptr},
      {"short by less than a segment", written({3.0, 3.0, 3.0}), 6.1, "", nullptr},
      {"short by more than a segment", written({3.0, 3.0, 3.0}), 5.9, "",
       "plays 5.9 s of the 9.0 s of audio captured (3.1 s missing)"},
      {"the length unknown", written({3.0, 3.0}), std::nullopt, "", nullptr},
      {"segments of unknown length only raise what the file may play", written({3.0, {}, {}}), 2.5,
       "", nullptr},
      {"an input error", written({3.0}), 3.0, "in.ts: Invalid data found when processing input",
       "lacks audio that ffmpeg could not read: in.ts: Invalid data found when processing input"},
  };
  for (const auto& c : cases) {
    const auto length = c.length ? std::optional(AudioSeconds(*c.length)) : std::nullopt;
    const std::optional<LostAudio> lost = lostAudio(c.written, length, c.inputError);
    ASSERT_EQ(lost.has_value(), c.lost != nullptr) << c.name;
    if (lost) {
      EXPECT_EQ(lost->describe(), c.lost) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarnwick
