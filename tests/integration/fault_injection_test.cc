// Recording through a service that fails the way real networks and servers do: random chunk
// failures of every kind, a lookup that answers HTML mid-recording. Nothing the playlists list
// while the recording runs may be lost, and the outputs must play to their full length.
#include <gmock/gmock.h>

#include <fstream>

#include "base/settings.h"
#include "cli/record_command.h"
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
  // row for one chunk.
  UnderFaults() : ServiceTest({.chunkFailureShare = 0.33, .faultSeed = 11}) {
    mutableSettings().pollIntervalSec = 0.05;
    mutableSettings().replayWaitSec = 0;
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

  void expectNoTemporaryFiles() {
    EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), IsEmpty());
    EXPECT_THAT(filesLike(workDir, "cover_", ".jpg"), IsEmpty());
  }
};

TEST_F(UnderFaults, ReplayLosesNoSegment) {
  service.addSpace({.id = "1FaultyReplay", .segments = 24});
  Settings& s = mutableSettings();
  s.spaceURL = "https://x.com/i/spaces/1FaultyReplay";
  s.outputFile = "out.m4a";
  const std::string out = captureOutput([] { runRecordCommand(); });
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
  const std::string out = captureOutput([&] {
    auto recorded = downloadLive("1FaultyLive", output.string());
    EXPECT_TRUE(recorded) << (recorded ? "" : recorded.error().message());
  });
  EXPECT_THAT(out, HasSubstr("[+] Total segments written: 12\n"));
  EXPECT_NEAR(durationOf(output), lengthOfChunks("1FaultyLive", 12), 0.5) << out;
  expectNoTemporaryFiles();
}

}  // namespace
}  // namespace tarnwick::integration
