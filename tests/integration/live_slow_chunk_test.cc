// Live chunks that trickle, never answer or answer a page instead of audio: each costs only
// itself, said once and counted, while polling goes on and the chunks around it (which leave
// the small window meanwhile) are all recorded, in order.
#include <gmock/gmock.h>

#include "app/settings.h"
#include "integration/fixture.h"
#include "record/live_recorder.h"
#include "record/live_segment_fetch.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSpace = "1SlowChunkLive";
constexpr int kChunks = 12;
constexpr double kTrickleBytesPerSecond = 800;

struct BadChunk {
  const char* name;
  fake::FailMode mode;
};

class LiveBadChunk : public ServiceTest {
 protected:
  LiveBadChunk()
      : ServiceTest({.stallSeconds = 120, .trickleBytesPerSecond = kTrickleBytesPerSecond}) {
    settings.pollIntervalSec = 0.1;
    settings.replayWaitSec = 0;
    useCopyingFFmpeg();
    fake::SpaceScript space{.id = kSpace,
                            .liveSegments = kChunks,
                            .segmentInterval = 0.3,
                            .liveWindow = 3,
                            .replayDelay = -1};
    service.addSpace(space);
  }

  std::string record() {
    return captureOutput([&] {
      outcome = downloadLive(*newSession(), kSpace, output().string());
      EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    });
  }

  std::string chunksBut(int left) const {
    std::string audio;
    for (int i = 0; i < kChunks; ++i) {
      if (i != left) audio += service.chunkAudio(kSpace, i);
    }
    return audio;
  }

  std::filesystem::path output() const { return workDir / "Talk.m4a"; }

  Result<LiveOutcome> outcome = fail("not recorded");
};

class LiveBadChunkKinds : public LiveBadChunk, public ::testing::WithParamInterface<BadChunk> {};

TEST_P(LiveBadChunkKinds, CostsOnlyThatChunkAndIsSaidOnce) {
  // Trickled, the chunk would take longer than its time limit (three chunk lengths, at least the
  // floor) by far.
  ASSERT_GT(service.chunkBytes(kSpace, 4).size(),
            2 * kTrickleBytesPerSecond * static_cast<double>(kLiveSegmentTimeLimitFloor.count()));
  service.failSegment(kSpace, 4, GetParam().mode, 1000);
  const std::string out = record();

  ASSERT_TRUE(outcome);
  EXPECT_EQ(readFile(output()), chunksBut(4)) << out;
  EXPECT_THAT(out, HasSubstr("\n[!] 1 live segment missed (sequence 4): "));
  EXPECT_EQ(out.find("live segment"), out.rfind("live segment")) << "said once: " << out;
  EXPECT_THAT(out, HasSubstr("[+] Total segments written: 11 (1 missed)\n"));
  EXPECT_EQ(outcome->missingSegments, 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LiveBadChunkKinds,
                         ::testing::Values(BadChunk{"trickling", fake::FailMode::Trickle},
                                           BadChunk{"silent", fake::FailMode::Stall},
                                           BadChunk{"html_page", fake::FailMode::HtmlPage200}),
                         [](const auto& test) { return std::string(test.param.name); });

// Late but within its time limit: the chunks after it leave the window while it comes, and are
// all kept for their turn.
TEST_F(LiveBadChunk, ASlowChunkWithinItsLimitLosesNothing) {
  service.delaySegment(kSpace, 4, 2.0);
  const std::string out = record();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(readFile(output()), chunksBut(-1)) << out;
  EXPECT_THAT(out, Not(HasSubstr("missed")));
  EXPECT_EQ(outcome->missingSegments, 0u);
}

}  // namespace
}  // namespace tarnwick::integration
