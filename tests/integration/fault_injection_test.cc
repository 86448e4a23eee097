// Recording through a service that fails the way real networks and servers do: random chunk
// failures of every kind, a lookup that answers HTML mid-recording, a replay playlist that is not
// served yet, stalled and trickling answers. Nothing the playlists list while the recording runs
// may be lost, and the outputs must play to their full length.
#include <gmock/gmock.h>

#include <fstream>

#include "app/record_command.h"
#include "app/settings.h"
#include "integration/fixture.h"
#include "record/live_recorder.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

double durationOf(const std::filesystem::path& file) {
  const auto info = probe(file);
  if (!info.is_object() || !info["format"].contains("duration")) return 0;
  return std::stod(info["format"]["duration"].get<std::string>());
}

class UnderFaults : public ServiceTest {
 protected:
  // A third of all chunk requests fail (reset, 500, 503 or an HTML 404), never three times in a
  // row for one chunk. Chunks told to stall say nothing for far longer than the stall limit;
  // chunks told to trickle come at 200 bytes a second.
  UnderFaults()
      : ServiceTest({.chunkFailureShare = 0.33,
                     .faultSeed = 11,
                     .stallSeconds = 30,
                     .trickleBytesPerSecond = 200}) {
    settings.pollIntervalSec = 0.05;
    settings.replayWaitSec = 0;
    settings.stallLimitSec = 1;
  }

  // The playing time of `count` chunks of a Space, measured on the fake's own audio.
  double lengthOfChunks(const std::string& space, int count) {
    const auto sample = workDir / "one-chunk.aac";
    {
      std::ofstream file(sample, std::ios::binary);
      file << service.chunkBytes(space, 0);
    }
    const double one = durationOf(sample);
    std::filesystem::remove(sample);
    return count * one;
  }

  // The live recording of `space` into `output`, through to the replay wait; what it printed.
  std::string recordLive(const std::string& space, const std::filesystem::path& output) {
    return captureOutput([&] {
      auto recorded = downloadLive(*newSession(), space, output.string());
      EXPECT_TRUE(recorded) << (recorded ? "" : recorded.error().message());
    });
  }

  std::size_t requestsFor(const std::string& space, int sequence) {
    return service.requestsTo("/media/" + space + "/" + service.chunkUri(space, sequence)).size();
  }

  void expectNoTemporaryFiles() {
    EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), IsEmpty());
    EXPECT_THAT(filesLike(workDir, "cover_", ".jpg"), IsEmpty());
  }
};

TEST_F(UnderFaults, ReplayLosesNoSegment) {
  service.addSpace({.id = "1FaultyReplay", .segments = 24});
  Settings& s = settings;
  s.spaceURL = "https://x.com/i/spaces/1FaultyReplay";
  s.outputFile = "out.m4a";
  const std::string out = captureOutput([&] { (void)runRecordCommand(settings, console); });
  EXPECT_THAT(out, HasSubstr("[+] Done! Output: "));
  EXPECT_THAT(out, Not(HasSubstr("missing")));
  EXPECT_NEAR(durationOf(workDir / "out.m4a"), lengthOfChunks("1FaultyReplay", 24), 0.5) << out;
  expectNoTemporaryFiles();
}

TEST_F(UnderFaults, LiveRecordingLosesNoSegmentAndRidesOutAnHtmlLookup) {
  fake::SpaceScript space{.id = "1FaultyLive",
                          .liveSegments = 12,
                          .segmentInterval = 0.3,
                          .liveWindow = 5,
                          .replayDelay = -1};
  space.htmlLookupAt = 4;
  service.addSpace(space);
  const auto output = workDir / "live.m4a";
  const std::string out = recordLive("1FaultyLive", output);
  EXPECT_THAT(out, HasSubstr("[+] Total segments written: 12\n"));
  EXPECT_NEAR(durationOf(output), lengthOfChunks("1FaultyLive", 12), 0.5) << out;
  expectNoTemporaryFiles();
}

TEST_F(UnderFaults, StalledAndTricklingChunksAreCutAtTheStallLimitAndFetchedAgain) {
  service.addSpace({.id = "1SlowReplay", .segments = 8});
  service.failSegment("1SlowReplay", 2, fake::FailMode::Stall, 1);
  service.failSegment("1SlowReplay", 5, fake::FailMode::Trickle, 1);
  Settings& s = settings;
  s.spaceURL = "https://x.com/i/spaces/1SlowReplay";
  s.outputFile = "slow.m4a";
  const std::string out = captureOutput([&] { (void)runRecordCommand(settings, console); });
  EXPECT_THAT(out, HasSubstr("[+] Done! Output: "));
  EXPECT_THAT(out, Not(HasSubstr("missing")));
  EXPECT_GE(requestsFor("1SlowReplay", 2), 2u);
  EXPECT_GE(requestsFor("1SlowReplay", 5), 2u);
  EXPECT_NEAR(durationOf(workDir / "slow.m4a"), lengthOfChunks("1SlowReplay", 8), 0.5) << out;
  expectNoTemporaryFiles();
}

TEST_F(UnderFaults, LiveRecordingRidesOutAStalledChunk) {
  service.addSpace({.id = "1SlowLive",
                    .liveSegments = 10,
                    .segmentInterval = 0.3,
                    .liveWindow = 10,
                    .replayDelay = -1});
  service.failSegment("1SlowLive", 3, fake::FailMode::Stall, 1);
  const auto output = workDir / "live.m4a";
  const std::string out = recordLive("1SlowLive", output);
  EXPECT_THAT(out, HasSubstr("[+] Total segments written: 10\n"));
  EXPECT_GE(requestsFor("1SlowLive", 3), 2u);
  EXPECT_NEAR(durationOf(output), lengthOfChunks("1SlowLive", 10), 0.5) << out;
  expectNoTemporaryFiles();
}

// A replay can be announced before its playlist is served: the playlist answers 404 at first.
TEST_F(UnderFaults, AReplayNotServedYetIsWaitedFor) {
  fake::SpaceScript live{.id = "1LateReplay",
                         .liveSegments = 6,
                         .segmentInterval = 0.2,
                         .liveWindow = 6,
                         .replayDelay = 0.2};
  live.replayNotFoundFirst = 3;
  service.addSpace(live);
  settings.replayWaitSec = 60;
  const auto output = workDir / "late.m4a";
  const std::string out = recordLive("1LateReplay", output);
  EXPECT_THAT(out, HasSubstr("[+] Full replay saved to "));
  EXPECT_NEAR(durationOf(output), lengthOfChunks("1LateReplay", 6), 0.5) << out;
  expectNoTemporaryFiles();
}

TEST_F(UnderFaults, AnEndedSpaceWhosePlaylistAnswers404OnceIsDownloaded) {
  fake::SpaceScript ended{.id = "1BlinkingReplay", .segments = 6};
  ended.replayNotFoundFirst = 1;
  service.addSpace(ended);
  Settings& s = settings;
  s.spaceURL = "https://x.com/i/spaces/1BlinkingReplay";
  s.outputFile = "blink.m4a";
  const std::string out = captureOutput([&] { (void)runRecordCommand(settings, console); });
  EXPECT_THAT(out, HasSubstr("[+] Done! Output: "));
  EXPECT_NEAR(durationOf(workDir / "blink.m4a"), lengthOfChunks("1BlinkingReplay", 6), 0.5) << out;
}

}  // namespace
}  // namespace tarnwick::integration
