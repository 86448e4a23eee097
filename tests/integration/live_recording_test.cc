// Recording live Spaces served through a sliding-window playlist by the fake service.
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/record_command.h"
#include "app/settings.h"
#include "integration/file_size_limit.h"
#include "integration/fixture.h"
#include "record/live_recorder.h"
#include "service/service_requests.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kId3TagLength = 73;
constexpr const char* kSpace = "1LiveSpace";

class LiveRecording : public ServiceTest {
 protected:
  LiveRecording() {
    // Chunks come every 0.3 s, so each is followed by about three polls, and a window of five
    // spans about 1.5 s: a failed chunk is still listed when the next poll comes.
    settings.pollIntervalSec = 0.1;
    settings.replayWaitSec = 0;  // a single replay poll
  }

  // A Space that publishes `segments` chunks, one every 0.3 s, five at a time in its
  // playlist; its replay is never published unless the test says otherwise.
  fake::SpaceScript liveSpace(int segments) {
    fake::SpaceScript space;
    space.id = kSpace;
    space.title = "Live Talk";
    space.liveSegments = segments;
    space.segmentInterval = 0.3;
    // Eight chunks do not fit in a window of five, so by the end the first three have left the
    // playlist and must have been fetched while it was moving.
    space.liveWindow = 5;
    space.replayDelay = -1;
    return space;
  }

  // Returns the console text. A failed download is recorded with EXPECT_TRUE and does not end the
  // test, so the caller's checks on files and text still run and show more of what happened.
  std::string recordLive(CookieTable cookies = {}) {
    return captureOutput([&] {
      auto result = downloadLive(*newSession(cookies), kSpace, output().string());
      EXPECT_TRUE(result) << (result ? "" : result.error().message());
    });
  }

  std::filesystem::path output() const { return workDir / "Talk.m4a"; }

  // Expectations must hold the audio alone, so the leading 73 bytes are cut off. A chunk shorter
  // than that makes substr throw instead of giving a wrong slice.
  std::string chunkAudio(int sequence) {
    return service.chunkBytes(kSpace, sequence).substr(kId3TagLength);
  }
};

// Comparing the whole file with the joined chunks catches a lost, doubled or swapped chunk in one
// check.
TEST_F(LiveRecording, WritesEverySegmentOnceInOrder) {
  useCopyingFFmpeg();
  service.addSpace(liveSpace(8));
  const std::string out = recordLive();

  std::string expected;
  for (int i = 0; i < 8; ++i) expected += chunkAudio(i);
  EXPECT_EQ(readFile(output()), expected);
  // The carriage return rewrites the count on one console line; the newline expected before "Space
  // ended" is what closes that line.
  EXPECT_THAT(out, HasSubstr("\r[+] Segments written: 8"));
  EXPECT_THAT(out, HasSubstr("\n[+] Space ended (state: Ended)\n\n[+] Total segments written: 8\n"
                             "[+] Converting live recording to m4a...\n"));
  EXPECT_THAT(out, HasSubstr("[+] Live recording saved to " + output().string() + "\n"));
  EXPECT_THAT(out,
              HasSubstr("[+] Replay not available within wait time, keeping live recording\n"));
  // The captured audio and the cover live in temporary files beside the output, and a successful
  // run has to remove both.
  EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), ::testing::IsEmpty());
  EXPECT_THAT(filesLike(workDir, "cover_", ".jpg"), ::testing::IsEmpty());
}

TEST_F(LiveRecording, MakesAPlayableTaggedFile) {
  service.addSpace(liveSpace(5));
  recordLive();
  const auto info = probe(output());
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info["streams"][0]["codec_name"], "aac");
  EXPECT_EQ(info["streams"][1]["disposition"]["attached_pic"], 1);
  // ffprobe gives the duration as a string, hence stod. Five chunks are to play about 5 s although
  // they were published 0.3 s apart, so the length comes from the audio and not from the clock.
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 5.0, 1.0);
  EXPECT_EQ(info["format"]["tags"]["title"], "Live Talk");
}

// The last argument of failSegment is the number of failures, so chunks 2 and 4 each fail once and
// can be had on another try.
TEST_F(LiveRecording, RetriesAFailedSegmentOnALaterPoll) {
  useCopyingFFmpeg();
  service.addSpace(liveSpace(6));
  service.failSegment(kSpace, 2, fake::FailMode::Reset, 1);
  service.failSegment(kSpace, 4, fake::FailMode::Unavailable503, 1);
  recordLive();

  const std::string recording = readFile(output());
  // Every chunk found exactly once, and a file no larger than their sum, together show that
  // nothing else was written.
  std::size_t total = 0;
  for (int i = 0; i < 6; ++i) {
    const std::string audio = chunkAudio(i);
    total += audio.size();
    const auto at = recording.find(audio);
    ASSERT_NE(at, std::string::npos) << "chunk " << i << " missing";
    EXPECT_EQ(recording.find(audio, at + 1), std::string::npos) << "chunk " << i << " twice";
  }
  EXPECT_EQ(recording.size(), total);
}

TEST_F(LiveRecording, ReusesItsConnectionsAcrossPolls) {
  useCopyingFFmpeg();
  service.addSpace(liveSpace(6));
  settings.replayWaitSec = 50;  // ten replay polls, never answered with a replay
  recordLive();
  // Guards the next check: three connections say something about reuse only when many requests
  // went over them.
  EXPECT_GE(service.requests().size(), 40u);
  // The live phase's client, the cover's and the replay wait's: one connection each.
  EXPECT_LE(service.connectionsAccepted(), 3u);
}

TEST_F(LiveRecording, PublishedReplayReplacesTheLiveRecording) {
  auto space = liveSpace(4);
  space.replayDelay = 0.2;
  service.addSpace(space);
  settings.replayWaitSec = 50;  // up to ten polls
  const std::string out = recordLive();
  EXPECT_THAT(out, HasSubstr("[+] Replay available, downloading full replay...\n"));
  EXPECT_THAT(out, HasSubstr("[+] Full replay saved to " + output().string() +
                             " (replaced live recording)\n"));
  const auto info = probe(output());
  ASSERT_TRUE(info.is_object());
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 4.0, 0.5);
  // The live recording and the replay both hold four chunks, so the duration cannot tell them
  // apart; a request for the replay's playlist can.
  EXPECT_FALSE(service.requestsTo("/media/1LiveSpace/playlist_").empty());
}

TEST_F(LiveRecording, FailedReplayLeavesTheLiveRecordingUntouched) {
  // Runs are counted from 1, so 2 lets the first run pass and fails every run from the second on.
  useCopyingFFmpeg(/*failFromRun=*/2);  // the live conversion works, the replay's does not
  auto space = liveSpace(4);
  space.replayDelay = 0;
  service.addSpace(space);
  settings.replayWaitSec = 50;
  const std::string out = recordLive();
  std::string live;
  for (int i = 0; i < 4; ++i) live += chunkAudio(i);
  EXPECT_EQ(readFile(output()), live);
  EXPECT_THAT(out,
              HasSubstr("[-] Replay download failed: exit status 1, keeping live recording\n"));
  // Talk_replay.m4a or Talk_partial.m4a would match this pattern too, so the exact list shows that
  // no second file was left.
  EXPECT_THAT(filesLike(workDir, "Talk", ".m4a"), ::testing::ElementsAre("Talk.m4a"));
}

// A replay with a gap must not replace a live recording that has the missing audio, so both files
// are kept.
TEST_F(LiveRecording, AReplayWithGapsIsSavedBesideTheLiveRecording) {
  useCopyingFFmpeg();
  auto space = liveSpace(4);
  space.replayDelay = 0;
  // The gap is in the replay alone: the live file holds chunks 0 to 3 and the replay 0, 2 and 3.
  // Positions count from 0, so the message names position 1 for the second chunk.
  space.replayMissingChunk = 1;
  service.addSpace(space);
  settings.replayWaitSec = 50;
  const std::string out = recordLive();
  std::string live, replay;
  for (int i = 0; i < 4; ++i) {
    live += chunkAudio(i);
    if (i != 1) replay += chunkAudio(i);
  }
  EXPECT_EQ(readFile(output()), live);
  const auto beside = workDir / "Talk_replay.m4a";
  EXPECT_EQ(readFile(beside), replay);
  EXPECT_THAT(out, HasSubstr("[!] 1 segment missing from the recording (positions 1)\n"));
  EXPECT_THAT(out, HasSubstr("[!] The replay is missing 1 segment: the live recording stays at " +
                             output().string() + ", and the replay is saved beside it as " +
                             beside.string() + "\n"));
  EXPECT_THAT(out, Not(HasSubstr("replaced live recording")));
  EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), ::testing::IsEmpty());
}

TEST_F(LiveRecording, FailedConversionKeepsTheCapturedAudio) {
  useCopyingFFmpeg(/*failFromRun=*/1);
  service.addSpace(liveSpace(3));
  std::string out;
  // recordLive expects success, so the call is made here directly. When the conversion fails, the
  // temporary file is the only copy of the audio and has to stay.
  out =
      captureOutput([&] { EXPECT_FALSE(downloadLive(*newSession(), kSpace, output().string())); });
  const auto kept = filesLike(workDir, "tarn-", ".ts");
  ASSERT_EQ(kept.size(), 1u) << out;
  EXPECT_THAT(out, HasSubstr("[!] The captured audio is kept in " + (workDir / kept[0]).string()));
  EXPECT_THAT(out, Not(HasSubstr("Waiting for replay")));
  EXPECT_THAT(filesLike(workDir, "cover_", ".jpg"), ::testing::IsEmpty());
}

// A chunk damaged in the middle (answered 200) never reaches the recording: it is retried on the
// next polls, and the chunks after it are all in the file.
TEST_F(LiveRecording, ADamagedChunkNeverCutsOffTheRest) {
  // The count decides what is expected: 1 lets a retry succeed and chunk 4 is in the file, while
  // 1000 outlasts the polls and the file holds chunks 0 to 3 and 5 to 7.
  const struct {
    const char* name;
    fake::FailMode damage;
    int times;
  } cases[] = {
      {"a sync word then zeros, once", fake::FailMode::AdtsSyncThenZeros, 1},
      {"a tag then HTML, every time", fake::FailMode::TagThenHtml, 1000},
      {"Gateway Timeout, every time", fake::FailMode::GatewayTimeoutText, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a service without earlier failures. Its host and CA file are its own, so the
    // settings have to follow it before a session is made.
    fake::FakeService fresh;
    settings.endpoints.webHost = settings.endpoints.apiHost = fresh.host();
    settings.caBundle = fresh.caFile();
    useCopyingFFmpeg();
    fresh.addSpace(liveSpace(8));
    fresh.failSegment(kSpace, 4, c.damage, c.times);
    const std::string out = captureOutput([&] {
      auto result = downloadLive(*newSession(), kSpace, output().string());
      EXPECT_TRUE(result) << (result ? "" : result.error().message());
    });
    std::string expected;
    for (int i = 0; i < 8; ++i) {
      if (i != 4 || c.times == 1) expected += fresh.chunkAudio(kSpace, i);
    }
    EXPECT_EQ(readFile(output()), expected) << out;
    // The next case writes to the same Talk.m4a and must not find this one's.
    emptyWorkDir();
  }
}

// The first stop while the finished recording is converted lets the conversion run to its end,
// and says so; nothing is left as captured audio or a partial file.
TEST_F(LiveRecording, AStopDuringTheConversionLetsItFinish) {
  // The stand-in ffmpeg waits for "go" before it writes.
  useFFmpegScript(
      "while [ ! -e go ]; do sleep 0.05; done\n"
      "dd if=\"$input\" of=\"$last\" bs=64k status=none\n");
  service.addSpace(liveSpace(3));
  constexpr std::string_view kFinishing =
      "[*] Finishing the recording; press Ctrl+C again to stop at once\n";
  auto session = newSession();
  // Begins as a failure, so a run that never assigns it is caught by the ASSERT below.
  Result<LiveOutcome> outcome = fail("not run");
  const std::string out = captureOutput([&] {
    // Plays the user while downloadLive blocks this thread. The jthread is joined when the
    // enclosing lambda ends, so the locals it refers to outlive it.
    std::jthread user([&] {
      // Never for ever: a run that does not get there fails its checks instead of hanging.
      const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Both waits share the one deadline, so together they take at most about 60 s.
      const auto waitFor = [&](auto ready) {
        while (!ready() && std::chrono::steady_clock::now() < giveUpAt) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      };
      waitFor([&] { return std::filesystem::exists(workDir / "ffmpeg_runs.txt"); });
      session->requestStop();
      // ffmpeg may go on only after the message is out; otherwise it could finish before the stop
      // was noticed.
      waitFor([&] { return console.text().find(kFinishing) != std::string::npos; });
      // Written even when a wait gave up, since the script loops until this file exists and
      // downloadLive waits for the script.
      std::ofstream(workDir / "go").put('\n');
    });
    outcome = downloadLive(*session, kSpace, output().string());
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  // The stop is still reported as the end although the conversion ran through, which is why
  // finished is checked apart from it.
  EXPECT_EQ(outcome->end, LiveEnd::kStopped);
  ASSERT_TRUE(outcome->finished);
  EXPECT_THAT(out, HasSubstr(std::string(kFinishing)));
  EXPECT_THAT(out, HasSubstr("[+] Live recording saved to " + output().string() + "\n"));
  EXPECT_EQ(readFile(output()), chunkAudio(0) + chunkAudio(1) + chunkAudio(2));
  EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), ::testing::IsEmpty());
  EXPECT_THAT(filesLike(workDir, "Talk_partial", ""), ::testing::IsEmpty());
}

// A full disk ends the recording at once, the way an interrupt does: what was written is saved
// as the partial file, and nothing waits for a Space that has more to say.
TEST_F(LiveRecording, AudioThatCannotBeWrittenEndsTheRecordingWithWhatWasWritten) {
  useCopyingFFmpeg();
  // Thirty chunks take about 9 s to publish, so the Space is still live when the limit is reached.
  service.addSpace(liveSpace(30));
  const std::string written = chunkAudio(0) + chunkAudio(1) + chunkAudio(2);
  std::string out;
  Result<LiveOutcome> outcome = fail("not run");
  {
    // The limit falls in the middle of chunk 3: chunks 0 to 2 fit whole and the next write fails.
    // The block ends the limit's lifetime before the checks.
    FileSizeLimit full(written.size() + chunkAudio(3).size() / 2);
    out = captureOutput([&] { outcome = downloadLive(*newSession(), kSpace, output().string()); });
  }
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->end, LiveEnd::kCannotWrite);
  EXPECT_THAT(out, HasSubstr("[!] Cannot write the recording (write "));
  EXPECT_THAT(out, HasSubstr("File too large); saving what was written\n"));
  EXPECT_THAT(out, Not(HasSubstr("Space ended")));
  const auto partial = workDir / "Talk_partial.m4a";
  EXPECT_THAT(out, HasSubstr("[+] Partial recording saved to " + partial.string()));
  // Compares the beginning only, because a piece of the fourth chunk may follow the three whole
  // ones.
  EXPECT_EQ(readFile(partial).substr(0, written.size()), written);
  EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), ::testing::IsEmpty());
}

TEST_F(LiveRecording, NoSegmentsStillWaitsForTheReplay) {
  auto space = liveSpace(4);
  space.state = "Ended";
  space.liveSegments = 0;  // an ended Space: the live phase ends at the first lookup
  // The replay's chunks are counted apart from the live ones, so a Space without live audio can
  // still have a replay.
  space.segments = 3;
  service.addSpace(space);
  const std::string out = recordLive();
  EXPECT_THAT(out, HasSubstr("[+] Space ended (state: Ended)\n\n[+] Total segments written: 0\n"
                             "[+] Waiting for replay to become available (max 0 sec)...\n"));
  EXPECT_THAT(out, Not(HasSubstr("Converting live")));
  EXPECT_THAT(out, HasSubstr("[+] Full replay saved to "));
  EXPECT_TRUE(std::filesystem::exists(output()));
}

// Sorts the logged requests by path and checks the credentials of each kind: a guest token in the
// live phase, cookies for replay polls and chunks.
TEST_F(LiveRecording, CookiesGoOnlyWhereTheyBelong) {
  auto space = liveSpace(3);
  space.replayDelay = 0;
  service.addSpace(space);
  settings.replayWaitSec = 50;
  recordLive({{"auth_token", "good-auth-token"}, {"ct0", "csrf"}});

  const auto requests = service.requests();
  // Both phases ask the same status path, so the last AudioSpaceById lookup serves as the border:
  // a status request before it counts as live, one after it as a replay poll.
  std::size_t lastLookup = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].target.ends_with("/AudioSpaceById")) lastLookup = i;
  }
  int liveCalls = 0, replayPolls = 0, segments = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    const bool status = r.target.starts_with("/1.1/live_video_stream/status/");
    if (r.target.ends_with("/AudioSpaceById") || (status && i < lastLookup)) {
      ++liveCalls;
      EXPECT_TRUE(r.header("X-Guest-Token")) << r.target;
      EXPECT_FALSE(r.header("Cookie")) << r.target;
    } else if (status) {
      ++replayPolls;
      EXPECT_EQ(r.header("Cookie"), "auth_token=good-auth-token; ct0=csrf");
      EXPECT_EQ(r.header("x-csrf-token"), "csrf");
      EXPECT_FALSE(r.header("X-Guest-Token"));
    } else if (r.target.find("/chunk_") != std::string::npos) {
      ++segments;
      EXPECT_TRUE(r.header("Cookie")) << r.target;
    } else if (r.target.find(".m3u8") != std::string::npos && i < lastLookup) {
      EXPECT_FALSE(r.header("Cookie")) << "live playlist " << r.target;
    }
  }
  // Without these counts, a log that lacks a whole kind of request would pass the loop unchecked.
  EXPECT_GT(liveCalls, 2);
  EXPECT_GE(replayPolls, 1);
  EXPECT_GE(segments, 3);
}

TEST_F(LiveRecording, BrowserCookieFileSignsTheWholeRunIn) {
  useCopyingFFmpeg();
  service.addSpace(liveSpace(3));
  // Fields are separated by tabs. The #HttpOnly_ prefix marks a cookie and not a comment, so both
  // lines must be loaded, as the count of 2 checks.
  std::ofstream(workDir / "cookies.txt")
      << "# Netscape HTTP Cookie File\n\n"
         "#HttpOnly_.x.com\tTRUE\t/\tTRUE\t1999999999\tauth_token\tgood-auth-token\n"
         ".x.com\tTRUE\t/\tTRUE\t1999999999\tct0\tcsrf-value\n";
  Settings& s = settings;
  s.cookieFile = "cookies.txt";
  s.spaceURL = "https://x.com/i/spaces/1LiveSpace";
  s.outputFile = "Talk.m4a";
  const std::string out = captureOutput([&] { (void)runRecordCommand(settings, console); });
  EXPECT_THAT(out, HasSubstr("[*] Loaded 2 cookies\n"));
  EXPECT_THAT(out, HasSubstr("[*] Using cookie authentication\n"));
  EXPECT_THAT(out, HasSubstr("[+] Done! Output: " + output().string() + "\n"));
  const auto lookups = service.requestsTo("/i/api/graphql/pLVgDTk_uXNGazW9stT6GS/");
  // Exactly one request may use this path: the live phase's guest lookups must not show up here.
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].header("x-csrf-token"), "csrf-value");
  EXPECT_THAT(*lookups[0].header("Cookie"), HasSubstr("auth_token=good-auth-token"));
  EXPECT_TRUE(service.requestsTo("/1.1/guest/activate.json").size() >= 1u)
      << "the live phase still looks the Space up as a guest";
}

}  // namespace
}  // namespace tarnwick::integration
