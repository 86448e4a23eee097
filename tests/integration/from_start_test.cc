// Recording a live Space from its first chunk after joining late: the chunks before the live
// window come from the whole-Space playlist, then the live ones, each exactly once, in order.
#include <gmock/gmock.h>

#include "app/settings.h"
#include "integration/file_size_limit.h"
#include "integration/fixture.h"
#include "record/live_recorder.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr std::size_t kId3TagLength = 73;
constexpr const char* kSpace = "1LateJoin";

class FromStart : public ServiceTest {
 protected:
  explicit FromStart(fake::Options options = {}) : ServiceTest(std::move(options)) {
    settings.pollIntervalSec = 0.05;
    settings.replayWaitSec = 0;
    settings.fromStart = true;
    useCopyingFFmpeg();
  }

  // A Space of `total` chunks, one every 0.2 s, joined when `joinedAfter` were out already.
  fake::SpaceScript lateSpace(int total, int joinedAfter, std::string id = kSpace) {
    fake::SpaceScript space;
    space.id = id;
    space.mediaKey = "28_" + id;
    space.liveSegments = total;
    space.segmentInterval = 0.2;
    space.liveWindow = 3;
    space.replayDelay = -1;
    space.startedSecondsAgo = joinedAfter * 0.2 - 0.1;
    space.wholeSpacePlaylist = true;
    return space;
  }

  std::string record(const std::string& id = kSpace) {
    return captureOutput([&] {
      RecordingOptions options = settings.recordingOptions();
      options.earlyPartWaitAfterLive = earlyPartWait;
      RecordingSession session(options, settings.endpoints, Credentials::guest(console),
                               curlClientFactory(settings.transferPolicy()), workDir.string(),
                               console);
      outcome = downloadLive(session, id, output().string());
      EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    });
  }

  Result<LiveOutcome> outcome = fail("not recorded");
  std::chrono::milliseconds earlyPartWait = kEarlyPartWaitAfterLive;

  std::filesystem::path output() const { return workDir / "Talk.m4a"; }

  std::string chunksFrom(int first, int total, const std::string& id = kSpace) {
    std::string audio;
    for (int i = first; i < total; ++i) audio += service.chunkBytes(id, i).substr(kId3TagLength);
    return audio;
  }
};

TEST_F(FromStart, JoinedLateRecordsEveryChunkFromTheFirstOnce) {
  service.addSpace(lateSpace(30, 15));
  const std::string out = record();
  EXPECT_EQ(readFile(output()), chunksFrom(0, 30)) << out;
  EXPECT_THAT(out, HasSubstr("[+] Recording from the start: "));
  EXPECT_THAT(out, Not(HasSubstr("[!]")));
  EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), IsEmpty());
}

TEST_F(FromStart, WaitsForANewerSnapshotToCloseTheGap) {
  auto space = lateSpace(40, 20);
  space.snapshotEvery = 1.0;    // renewed every five chunks
  space.snapshotLagChunks = 8;  // and well behind the live window
  space.wholeSpaceNotFoundFirst = 2;
  service.addSpace(space);
  const std::string out = record();
  EXPECT_EQ(readFile(output()), chunksFrom(0, 40)) << out;
  EXPECT_THAT(out, Not(HasSubstr("missing")));
}

TEST_F(FromStart, ASnapshotThatNeverCoversTheGapIsReported) {
  auto space = lateSpace(14, 10);
  space.snapshotEvery = 1.9;    // taken when chunk 9 came out, renewed only after the end
  space.snapshotLagChunks = 4;  // lists chunks 0..5; the live window starts at 7 or a bit later
  service.addSpace(space);
  const std::string out = record();
  // What the snapshot lists, not the span up to the live window.
  EXPECT_THAT(out, HasSubstr("[+] Recording from the start: 6 earlier segments to fetch"));
  EXPECT_THAT(out, HasSubstr("missing from the start of the recording (sequence 6"));
  const std::string recording = readFile(output());
  int firstLive = 7;
  while (firstLive < 14 && recording != chunksFrom(0, 6) + chunksFrom(firstLive, 14)) ++firstLive;
  EXPECT_LT(firstLive, 14) << out;
  // Counted for the watch, too.
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, LiveEnd::kFinished);
  EXPECT_EQ(outcome->missingSegments, static_cast<std::size_t>(firstLive - 6));
}

TEST_F(FromStart, FallsBackToThePlainLiveRecording) {
  struct Case {
    const char* id;
    std::function<void(fake::SpaceScript&)> change;
    const char* reason;
  };
  for (const Case& c : {
           Case{"1NoMaster", [](fake::SpaceScript& s) { s.wholeSpacePlaylist = false; },
                "HTTP status 404"},
           Case{"1NeverReady", [](fake::SpaceScript& s) { s.wholeSpaceNotFoundFirst = 1000; },
                "HTTP status 404"},
       }) {
    SCOPED_TRACE(c.id);
    auto space = lateSpace(10, 5, c.id);
    c.change(space);
    service.addSpace(space);
    std::filesystem::remove(output());
    const std::string out = record(c.id);
    EXPECT_THAT(out, HasSubstr("[!] Cannot record from the start ("));
    EXPECT_THAT(out, HasSubstr(c.reason));
    EXPECT_THAT(out, Not(::testing::ContainsRegex("written: [0-9]+\\[!\\]")))
        << "ran into the counter";
    const std::string recording = readFile(output());
    EXPECT_FALSE(recording.empty());
    EXPECT_TRUE(chunksFrom(0, 10, c.id).ends_with(recording)) << "not the plain live recording";
    EXPECT_NE(recording, chunksFrom(0, 10, c.id)) << "the start came along after all";
  }
}

// An early chunk that never answers: once the Space has ended, the start gets its own short wait,
// said on a line, and then the recording finishes without that chunk.
class FromStartSilentChunk : public FromStart {
 protected:
  FromStartSilentChunk() : FromStart({.stallSeconds = 600}) { earlyPartWait = 1s; }
};

TEST_F(FromStartSilentChunk, IsGivenUpAtTheDeadlineAfterTheLivePart) {
  service.addSpace(lateSpace(14, 8));
  service.failSegment(kSpace, 2, fake::FailMode::Stall, 1000);
  const std::string out = record();
  const auto waiting = out.find("[+] Waiting up to 1 s for ");
  ASSERT_NE(waiting, std::string::npos) << out;
  EXPECT_NE(out.find(" of the start of the recording\n", waiting), std::string::npos);
  const auto missing =
      out.find("[!] 1 segment missing from the start of the recording (sequence 2)");
  EXPECT_GT(missing, waiting) << out;
  EXPECT_EQ(readFile(output()), chunksFrom(0, 2) + chunksFrom(3, 14)) << out;
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, LiveEnd::kFinished);
  EXPECT_EQ(outcome->missingSegments, 1u);
}

// A full disk while the start is written ends the recording at once, as it does for live
// chunks: said as what it is, never as segments missing from the start.
TEST_F(FromStart, AFullDiskEndsTheRecordingAtTheFirstFailedWriteOfTheStart) {
  service.addSpace(lateSpace(60, 30));
  const std::string written = chunksFrom(0, 3);
  std::string out;
  {
    FileSizeLimit full(written.size() + chunksFrom(3, 4).size() / 2);
    out = record();
  }
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, LiveEnd::kCannotWrite);
  EXPECT_THAT(out, HasSubstr("[!] Cannot write the recording (write "));
  EXPECT_THAT(out, HasSubstr("File too large); saving what was written\n"));
  EXPECT_THAT(out, Not(HasSubstr("missing from the start of the recording")));
  EXPECT_THAT(out, Not(HasSubstr("Space ended"))) << "ended at once, not with the Space";
  // What was written is saved. Which write meets the limit first, the start's or the held live
  // chunks', depends on timing (a slow machine, a sanitizer): the file opens with either.
  const std::string partial = readFile(workDir / "Talk_partial.m4a");
  bool opensWithAChunk = partial.starts_with(written);
  for (int sequence = 0; sequence < 60 && !opensWithAChunk; ++sequence) {
    opensWithAChunk = partial.starts_with(chunksFrom(sequence, sequence + 1));
  }
  EXPECT_TRUE(opensWithAChunk) << "the partial file holds no chunk of the Space first";
}

}  // namespace
}  // namespace tarnwick::integration
