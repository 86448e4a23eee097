// Recording an ended Space's replay through the record command, against the fake service.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <fstream>

#include "app/record_command.h"
#include "app/settings.h"
#include "integration/fixture.h"
#include "record/replay_recorder.h"
#include "service/http_client.h"
#include "watch/recording_outcome.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kId3TagLength = 73;

class ReplayRecording : public ServiceTest {
 protected:
  fake::SpaceScript endedSpace(int segments) {
    fake::SpaceScript space;
    space.id = "1ReplaySpace";
    // The ampersand, the apostrophe and the quotes try each place the title goes to: an ffmpeg
    // argument, the JSON sidecar and the default file name.
    space.title = "Tom & Jerry's \"Show\"";
    space.segments = segments;
    return space;
  }

  // Drops the command's result, so its callers judge by text and files; tests that need the
  // CommandOutcome call runRecordCommand themselves.
  std::string record(const std::string& output = "out.m4a") {
    Settings& s = settings;
    // The part after the question mark does not belong to the id and has to be left out when the
    // Space is looked up.
    s.spaceURL = "https://x.com/i/spaces/1ReplaySpace?s=20";
    s.outputFile = output;
    return captureOutput([&] { (void)runRecordCommand(settings, console); });
  }

  // The audio the recording must hold: every chunk without its ID3 tag, in order.
  std::string expectedAudio(int segments, std::initializer_list<int> missing = {}) {
    std::string audio;
    for (int i = 0; i < segments; ++i) {
      if (std::find(missing.begin(), missing.end(), i) != missing.end()) continue;
      // Fits chunks whose one tag is the 73 bytes at the front. Chunks with stray bytes or further
      // tags need service.chunkAudio instead.
      audio += service.chunkBytes("1ReplaySpace", i).substr(kId3TagLength);
    }
    return audio;
  }

  void expectNoTemporaryFiles() {
    EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), ::testing::IsEmpty());
    EXPECT_THAT(filesLike(workDir, "cover_", ".jpg"), ::testing::IsEmpty());
  }
};

TEST_F(ReplayRecording, MakesATaggedM4aWithCoverAndSidecar) {
  service.addSpace(endedSpace(6));
  const std::string out = record();

  const auto output = workDir / "out.m4a";
  EXPECT_THAT(out, HasSubstr("[+] Downloading replay...\n[+] Total segments to download: 6\n"));
  EXPECT_THAT(out, HasSubstr("\r[+] Downloaded: 6/6\n"));
  EXPECT_THAT(out, HasSubstr("[+] Done! Output: " + output.string() + "\n"));

  const auto info = probe(output);
  ASSERT_TRUE(info.is_object()) << out;
  const auto& streams = info["streams"];
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "aac");
  EXPECT_EQ(streams[1]["disposition"]["attached_pic"], 1);
  const double duration = std::stod(info["format"]["duration"].get<std::string>());
  EXPECT_NEAR(duration, 6.0, 0.5);
  const auto& tags = info["format"]["tags"];
  EXPECT_EQ(tags["title"], "Tom & Jerry's \"Show\"");
  EXPECT_EQ(tags["artist"], "testhost");
  EXPECT_EQ(tags["composer"], "Test Host");

  // The service keeps the creator's rest_id beside "legacy"; the sidecar carries it there.
  EXPECT_EQ(readFile(workDir / "out.m4a.json"),
            R"({"metadata":{"state":"Ended","is_space_available_for_replay":true,)"
            R"("media_key":"28_1234567890","streamUrl":"",)"
            R"("title":"Tom \u0026 Jerry's \"Show\"","participant_count":17,)"
            R"("started_at":1700000000000,"creator_results":{"result":{"legacy":{)"
            R"("name":"Test Host","screen_name":"testhost","profile_image_url_https":)"
            R"("https://)" +
                service.host() +
                R"(/profile_images/1ReplaySpace/photo_normal.jpg",)"
                R"("rest_id":"42"}}}}})"
                "\n");
  expectNoTemporaryFiles();
}

TEST_F(ReplayRecording, DefaultNameComesFromTheTitle) {
  service.addSpace(endedSpace(2));
  // The name output.m4a counts as no choice by the user, so the file is named after the title and
  // the time instead.
  record("output.m4a");
  // "&" becomes "and", the apostrophe and the quotes are dropped, and spaces become hyphens.
  const auto names = filesLike(workDir, "tom-and-jerrys-show_", ".m4a");
  ASSERT_EQ(names.size(), 1u);
  // The time of the run is not known here, so only the length is compared: eight digits, a hyphen
  // and six digits after the underscore.
  EXPECT_EQ(names[0].size(), std::string("tom-and-jerrys-show_20250101-120000.m4a").size());
  EXPECT_TRUE(std::filesystem::exists(workDir / (names[0] + ".json")));
}

TEST_F(ReplayRecording, AudioIsEveryChunkWithoutItsTagInOrder) {
  useCopyingFFmpeg();
  service.addSpace(endedSpace(5));
  record();
  EXPECT_EQ(readFile(workDir / "out.m4a"), expectedAudio(5));
  const auto args = copyingFFmpegArguments();
  // An ASSERT, because args[0] is read next and must exist.
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ(args[0], "-hide_banner");
  // The title has to arrive as a single argument with its quotes intact, not split or altered as a
  // shell might do.
  EXPECT_THAT(args, ::testing::Contains("title=Tom & Jerry's \"Show\""));
  expectNoTemporaryFiles();
}

// Segment 1 fails once and segment 2 twice, so segment 2 needs a third try. Failures that a retry
// makes good must not be reported.
TEST_F(ReplayRecording, RetriesASegmentThatFailsTwice) {
  useCopyingFFmpeg();
  service.addSpace(endedSpace(4));
  service.failSegment("1ReplaySpace", 1, fake::FailMode::Reset, 1);
  service.failSegment("1ReplaySpace", 2, fake::FailMode::Unavailable503, 2);
  const std::string out = record();
  EXPECT_THAT(out, Not(HasSubstr("Error downloading segment")));
  EXPECT_EQ(readFile(workDir / "out.m4a"), expectedAudio(4));
}

// The watch, which started the recording, learns how it ended from the outcome file.
TEST_F(ReplayRecording, ReportsAMissingSegmentAndKeepsItsPageOut) {
  useCopyingFFmpeg();
  service.addSpace(endedSpace(4));
  // A hundred failures outlast the retries, so this segment is given up.
  service.failSegment("1ReplaySpace", 2, fake::FailMode::NotFoundHtml, 100);
  settings.outcomeFile = (workDir / "out.outcome.json").string();
  const std::string out = record();
  EXPECT_THAT(out, HasSubstr("\n[!] Error downloading segment 2: "));
  // Progress counts the segments dealt with, not those written, so it reaches 4/4 with one of them
  // missing.
  EXPECT_THAT(out, HasSubstr("\r[+] Downloaded: 4/4\n"
                             "[!] 1 segment missing from the recording (positions 2)\n"));
  EXPECT_EQ(readFile(workDir / "out.m4a"), expectedAudio(4, {2}));
  auto outcome = watch::readRecordingOutcome(settings.outcomeFile);
  ASSERT_TRUE(outcome) << outcome.error().message();
  // A missing segment does not turn the result into a partial one; the gap is carried by the
  // missing count, here 1.
  EXPECT_EQ(outcome->result, watch::RecordingResult::kFinished);
  EXPECT_EQ(outcome->output, (workDir / "out.m4a").string());
  EXPECT_EQ(outcome->sidecar, (workDir / "out.m4a.json").string());
  EXPECT_EQ(outcome->missing, 1);
  EXPECT_EQ(outcome->cause, "");
}

// A chunk cut short, or a page served with status 200 in its place, is no audio.
TEST_F(ReplayRecording, ASegmentThatIsNoAudioIsRetriedAndNeverWritten) {
  // One failure leaves room for a retry that gets the real audio, while 100 outlast the retries
  // and segment 1 is left out. The missing flag says which of the two is expected.
  struct Case {
    const char* name;
    fake::FailMode mode;
    int failures;
    bool missing;
  } cases[] = {{"cut short once", fake::FailMode::TagPastEnd, 1, false},
               {"cut short every time", fake::FailMode::TagPastEnd, 100, true},
               {"a page once", fake::FailMode::HtmlPage200, 1, false},
               {"a page every time", fake::FailMode::HtmlPage200, 100, true},
               {"a sync word then zeros once", fake::FailMode::AdtsSyncThenZeros, 1, false},
               {"a sync word then zeros every time", fake::FailMode::AdtsSyncThenZeros, 100, true},
               {"a tag then HTML every time", fake::FailMode::TagThenHtml, 100, true},
               {"Gateway Timeout every time", fake::FailMode::GatewayTimeoutText, 100, true}};
  for (const auto& c : cases) {
    // A new service starts without the failures of the case before. Its host and CA file differ,
    // so the settings are pointed at it before record is called.
    fake::FakeService fresh;
    settings.endpoints.webHost = settings.endpoints.apiHost = fresh.host();
    settings.caBundle = fresh.caFile();
    useCopyingFFmpeg();
    fresh.addSpace(endedSpace(3));
    fresh.failSegment("1ReplaySpace", 1, c.mode, c.failures);
    const std::string out = record();
    std::string audio;
    for (int i = 0; i < 3; ++i) {
      if (c.missing && i == 1) continue;
      audio += fresh.chunkAudio("1ReplaySpace", i);
    }
    EXPECT_EQ(readFile(workDir / "out.m4a"), audio) << c.name;
    // Compares two truth values, so the notice must be absent when the retry succeeded just as it
    // must be present when it did not.
    EXPECT_EQ(out.find("1 segment missing from the recording (positions 1)") != std::string::npos,
              c.missing)
        << c.name << out;
    // The next case records under the same name, so this case's files must not be there to be read
    // in its place.
    std::filesystem::remove(workDir / "out.m4a");
    std::filesystem::remove(workDir / "out.m4a.json");
  }
}

// Chunks with stray bytes before a large leading tag, and a tag between ADTS frames.
fake::SpaceScript withServiceChunkBytes(fake::SpaceScript space) {
  // These bytes come on top of the ordinary chunk, so a fixed cut of 73 bytes would leave tag
  // bytes in the audio.
  space.strayBytes = 2;
  space.extraTagBytes = 700;
  space.tagBetweenFrames = true;
  return space;
}

TEST_F(ReplayRecording, ChunkBytesAsTheServiceSendsThem) {
  useCopyingFFmpeg();
  service.addSpace(withServiceChunkBytes(endedSpace(3)));
  record();
  std::string audio;
  for (int i = 0; i < 3; ++i) {
    const std::string bytes = service.chunkBytes("1ReplaySpace", i);
    audio += service.chunkAudio("1ReplaySpace", i);
    // Makes sure the script took effect: 700 extra tag bytes have to show as a chunk more than 700
    // bytes longer than its audio, or the comparison below would prove little.
    ASSERT_GT(bytes.size(), service.chunkAudio("1ReplaySpace", i).size() + 700);
  }
  EXPECT_EQ(readFile(workDir / "out.m4a"), audio);
}

TEST_F(ReplayRecording, ChunkBytesAsTheServiceSendsThemPlayWhole) {
  service.addSpace(withServiceChunkBytes(endedSpace(4)));
  record();
  const auto info = probe(workDir / "out.m4a");
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info["streams"][0]["codec_name"], "aac");
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 4.0, 0.2);
}

TEST_F(ReplayRecording, APictureThatIsNoPictureLeavesTheCoverOut) {
  auto space = endedSpace(2);
  // An error page in place of the picture: the cover is optional, so the run must warn and go on.
  space.profileImageBody = "<!DOCTYPE html><html><body>Rate limit exceeded</body></html>";
  service.addSpace(space);
  const std::string out = record();
  EXPECT_THAT(out, HasSubstr("[!] Warning: failed to download cover art: the picture is neither "
                             "JPEG nor PNG\n"));
  EXPECT_THAT(out, HasSubstr("[+] Done! Output: "));
  const auto info = probe(workDir / "out.m4a");
  ASSERT_TRUE(info.is_object());
  // One stream is the audio alone; a cover would add a second.
  EXPECT_EQ(info["streams"].size(), 1u);
  expectNoTemporaryFiles();
}

TEST_F(ReplayRecording, FinishingThatFailsWithTheCoverIsDoneWithoutIt) {
  // With 0 no run fails by its number. Runs that are given a cover fail, so the first finish fails
  // and the second, without it, succeeds.
  useCopyingFFmpeg(0, /*failWithCover=*/true);
  service.addSpace(endedSpace(3));
  const std::string out = record();
  EXPECT_THAT(out, HasSubstr("[!] Finishing with the cover art failed: exit status 1 ("));
  EXPECT_THAT(out, HasSubstr(".jpg: Invalid data found when processing input); finishing without "
                             "it\n"));
  EXPECT_THAT(out, HasSubstr("[+] Done! Output: "));
  EXPECT_EQ(readFile(workDir / "out.m4a"), expectedAudio(3));
  expectNoTemporaryFiles();
}

// The recording cannot be finished, so the downloaded audio is the one thing of value left: it
// must stay complete, and its path must be told.
TEST_F(ReplayRecording, FailedFinishKeepsTheDownloadedAudio) {
  useCopyingFFmpeg(/*failFromRun=*/1);
  service.addSpace(endedSpace(3));
  const std::string out = record();
  EXPECT_THAT(out, HasSubstr("[-] Error downloading replay: exit status 1\n"));
  const auto kept = filesLike(workDir, "tarn-", ".ts");
  ASSERT_EQ(kept.size(), 1u) << out;
  EXPECT_THAT(out, HasSubstr("[!] The captured audio is kept in " + (workDir / kept[0]).string()));
  EXPECT_EQ(readFile(workDir / kept[0]), expectedAudio(3));
  EXPECT_FALSE(std::filesystem::exists(workDir / "out.m4a"));
  EXPECT_THAT(filesLike(workDir, "cover_", ".jpg"), ::testing::IsEmpty());
  // The output is first made under a finishing name beside its final one; a failed run must not
  // leave that half-made file.
  EXPECT_THAT(filesLike(workDir, "out.tarn-finishing", ""), ::testing::IsEmpty());
}

// A finished file that plays less than what was captured, by ffmpeg's own report, is no
// success: the captured audio stays, named, and the outcome says what is missing.
TEST_F(ReplayRecording, AFinishThatLostAudioKeepsItAndIsNoSuccess) {
  // Four chunks hold about 4 s. The first script reports 500000 microseconds, which is 0.5 s and
  // far too short. The second reports 3.9 s, close enough to the whole, so there the read error on
  // stderr is what must give the loss away.
  const struct {
    const char* name;
    std::string script;  // what the stand-in ffmpeg says besides copying
    const char* said;
  } cases[] = {
      {"the file falls short", "echo out_time_us=500000; echo progress=end\n",
       "plays 0.5 s of the "},
      {"an input error",
       "echo \"$input: Invalid data found when processing input\" >&2\n"
       "echo out_time_us=3900000; echo progress=end\n",
       "lacks audio that ffmpeg could not read: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeService fresh;
    settings.endpoints.webHost = settings.endpoints.apiHost = fresh.host();
    settings.caBundle = fresh.caFile();
    // The copy still succeeds and ffmpeg exits with 0, so the run can fail only because its report
    // was read.
    useFFmpegScript(c.script + "dd if=\"$input\" of=\"$last\" bs=64k status=none\n");
    fresh.addSpace(endedSpace(4));
    settings.spaceURL = "https://x.com/i/spaces/1ReplaySpace";
    settings.outputFile = "out.m4a";
    settings.outcomeFile = (workDir / "out.outcome.json").string();
    // Starts as the opposite of what is expected, so a call that never assigns it fails the check.
    CommandOutcome result = CommandOutcome::kSucceeded;
    const std::string out = captureOutput([&] { result = runRecordCommand(settings, console); });
    EXPECT_EQ(result, CommandOutcome::kFailed);
    const auto kept = filesLike(workDir, "tarn-", ".ts");
    ASSERT_EQ(kept.size(), 1u) << out;
    EXPECT_THAT(out, HasSubstr("[!] " + (workDir / "out.m4a").string() + " " + c.said));
    EXPECT_THAT(
        out, HasSubstr("; the captured audio is kept in " + (workDir / kept[0]).string() + "\n"));
    EXPECT_THAT(out, Not(HasSubstr("Done!")));
    EXPECT_THAT(out, HasSubstr("[-] Incomplete! Output: " + (workDir / "out.m4a").string()));
    auto outcome = watch::readRecordingOutcome(settings.outcomeFile);
    ASSERT_TRUE(outcome) << outcome.error().message();
    // The command counts as failed, yet the outcome file says partial: an output file exists but
    // does not hold all the audio.
    EXPECT_EQ(outcome->result, watch::RecordingResult::kPartial);
    EXPECT_THAT(outcome->cause, HasSubstr(kept[0]));
    EXPECT_GT(outcome->audioSeconds, 0);
    // The next case expects exactly one kept capture file, so this one's has to go.
    emptyWorkDir();
  }
}

// ffmpeg's reason is read: a full disk is said once as such, and the finish is not tried again
// without the cover, which was not the cause. What ffmpeg says goes out escaped.
TEST_F(ReplayRecording, AFullDiskIsSaidOnceAndNotBlamedOnTheCover) {
  useFFmpegScript(
      "printf 'banner \\342\\200\\256evil\\n' >&2\n"
      "echo \"$last: No space left on device\" >&2; exit 1\n");
  service.addSpace(endedSpace(2));
  const std::string out = record();
  EXPECT_EQ(readFile(workDir / "ffmpeg_runs.txt"), "run\n") << "no second run without the cover";
  EXPECT_THAT(out, Not(HasSubstr("cover art failed")));
  EXPECT_THAT(
      out, HasSubstr("[-] Error downloading replay: no space left on " + workDir.string() + "\n"));
  EXPECT_THAT(out, HasSubstr("[!] ffmpeg: banner \\u202Eevil\n"));
  const auto kept = filesLike(workDir, "tarn-", ".ts");
  ASSERT_EQ(kept.size(), 1u) << out;
  EXPECT_EQ(readFile(workDir / kept[0]), expectedAudio(2));
}

// A capture file whose close fails may have lost its last writes: a failed write, so the file
// finished from it is not taken for whole, and the captured audio stays, named.
TEST_F(ReplayRecording, ACaptureFileThatCannotBeClosedIsAFailedWrite) {
  useCopyingFFmpeg();
  service.addSpace(endedSpace(2));
  // The test takes the place of the download: it fills a capture file by hand and passes it to
  // finishReplay without the record command.
  auto session = newSession();
  auto segments = TempFile::create(workDir.string(), "tarn-", ".ts", &session->files(),
                                   WorkFiles::Kind::kCapturedAudio);
  ASSERT_TRUE(segments) << segments.error().message();
  ASSERT_TRUE(segments->append(expectedAudio(2)));
  ASSERT_TRUE(segments->close());  // so that the finish's own close fails
  // The capture file is moved into the replay, so from here on its path is read through
  // replay.segments.
  FetchedReplay replay{.segments = std::move(*segments)};
  const std::string output = (workDir / "out.m4a").string();
  Result<FinishedRecording> finished = fail("not run");
  const std::string out = captureOutput(
      [&] { finished = finishReplay(*session, *newClient(), replay, output, nullptr); });
  // The finish still returns a result: doubt about the last writes is reported in lostAudio and
  // not as an error.
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_THAT(out, HasSubstr("[!] Cannot write the recording (close "));
  EXPECT_THAT(finished->lostAudio, HasSubstr("may lack the last audio captured"));
  EXPECT_THAT(finished->lostAudio,
              HasSubstr("the captured audio is kept in " + replay.segments.path()));
  EXPECT_EQ(readFile(replay.segments.path()), expectedAudio(2));
}

// With no audio at all there is nothing to finish: no ffmpeg runs, nothing is left behind, and
// the run is a failure.
TEST_F(ReplayRecording, NoAudioAtAllRunsNoFFmpegAndLeavesNothing) {
  // Two ways to end up without audio, with different messages: three segments listed that all
  // fail, and a playlist that lists none.
  struct Case {
    const char* name;
    int segments;
    bool everyOneFails;
    const char* said;
  } cases[] = {
      {"every segment fails", 3, true, "no segment could be downloaded (3 listed)"},
      {"empty playlist", 0, false, "no segment could be downloaded: the playlist lists none"},
  };
  for (const auto& c : cases) {
    fake::FakeService fresh;
    settings.endpoints.webHost = settings.endpoints.apiHost = fresh.host();
    settings.caBundle = fresh.caFile();
    useCopyingFFmpeg();
    fresh.addSpace(endedSpace(c.segments));
    // The flag is part of the loop's condition, so a case that does not want failures skips the
    // loop.
    for (int i = 0; c.everyOneFails && i < c.segments; ++i) {
      fresh.failSegment("1ReplaySpace", i, fake::FailMode::NotFoundHtml, 100);
    }
    settings.spaceURL = "https://x.com/i/spaces/1ReplaySpace";
    settings.outputFile = "out.m4a";
    CommandOutcome outcome = CommandOutcome::kSucceeded;
    const std::string out = captureOutput([&] { outcome = runRecordCommand(settings, console); });
    EXPECT_EQ(outcome, CommandOutcome::kFailed) << c.name;
    EXPECT_THAT(out, HasSubstr(std::string("[-] Error downloading replay: ") + c.said + "\n"))
        << c.name;
    EXPECT_THAT(out, Not(HasSubstr("captured audio"))) << c.name;
    EXPECT_FALSE(std::filesystem::exists(workDir / "ffmpeg_runs.txt")) << c.name << ": ffmpeg ran";
    const std::vector<std::string> left = filesLike(workDir, "", "");
    EXPECT_THAT(left, ::testing::IsEmpty()) << c.name;
  }
}

TEST_F(ReplayRecording, MpegTsChunksToo) {
  auto space = endedSpace(3);
  // The chunks come in a container of their own here rather than as tagged ADTS frames, so the
  // result is probed instead of compared with expectedAudio.
  space.format = fake::SegmentFormat::MpegTs;
  service.addSpace(space);
  record();
  const auto info = probe(workDir / "out.m4a");
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info["streams"][0]["codec_name"], "aac");
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 3.0, 0.5);
}

// Sorts each logged request by its path into segment, playlist, picture or service call, and
// checks the headers that kind must and must not carry. No cookies were given, so none may appear.
TEST_F(ReplayRecording, RequestsCarryExactlyTheirHeaders) {
  service.addSpace(endedSpace(2));
  record();
  const std::string agent =
      "Mozilla/5.0 (iPhone; CPU iPhone OS 14_4_2 like Mac OS X) AppleWebKit/605.1.15";
  int segments = 0, playlists = 0, pictures = 0;
  for (const auto& r : service.requests()) {
    EXPECT_FALSE(r.header("Cookie")) << r.target;
    EXPECT_FALSE(r.header("x-csrf-token")) << r.target;
    // At most one and not exactly one, because playlist requests go out without a User-Agent.
    EXPECT_LE(r.headerCount("User-Agent"), 1) << r.target;
    const bool media = r.target.starts_with("/media/");
    if (media && r.target.find("chunk_") != std::string::npos) {
      ++segments;
      EXPECT_EQ(r.header("Referer"), "https://" + service.host() + "/");
      EXPECT_EQ(r.header("User-Agent"), agent);
      EXPECT_FALSE(r.header("Authorization"));
    } else if (media) {
      ++playlists;
      EXPECT_FALSE(r.header("User-Agent"));
      EXPECT_FALSE(r.header("Authorization"));
      EXPECT_FALSE(r.header("Referer"));
    } else if (r.target.starts_with("/profile_images/")) {
      ++pictures;
      // The sidecar gives this picture as photo_normal.jpg; the recorder swaps the size in the
      // name to ask for the larger one.
      EXPECT_EQ(r.target, "/profile_images/1ReplaySpace/photo_400x400.jpg");
      EXPECT_EQ(r.header("User-Agent"), agent);
      EXPECT_FALSE(r.header("Referer"));
      EXPECT_FALSE(r.header("Authorization"));
    } else {
      EXPECT_EQ(r.header("User-Agent"), agent) << r.target;
      EXPECT_TRUE(r.header("Authorization")) << r.target;
      EXPECT_FALSE(r.header("Referer")) << r.target;
      const bool tokenRequest = r.target == "/1.1/guest/activate.json";
      // The request that fetches the guest token cannot carry it yet, and all the other service
      // calls must. Comparing with !tokenRequest checks both directions.
      EXPECT_EQ(r.header("X-Guest-Token").has_value(), !tokenRequest) << r.target;
    }
  }
  // Exact counts show that each kind of request was seen and that nothing was fetched twice.
  EXPECT_EQ(segments, 2);
  EXPECT_EQ(playlists, 1);
  EXPECT_EQ(pictures, 1);
}

TEST_F(ReplayRecording, BadInputEndsCleanly) {
  struct Case {
    const char* name;
    fake::SpaceScript space;
    std::string output;
    std::string message;
  };
  // A master is followed to its variant; one whose only variant is refused is no playlist.
  auto master = endedSpace(3);
  master.masterPlaylist = true;
  master.masterVariant = "http://{host}/media/1ReplaySpace/playlist_1700000000.m3u8";
  auto html = endedSpace(3);
  html.rawLookupBody = "<html><body>Something went wrong</body></html>";
  // The messages are matched as parts of the output, so some stop before a path or a detail that
  // varies. The name of 300 letters plus extension takes 304 bytes, above the 255 that common
  // Linux file systems allow.
  const Case cases[] = {
      {"master playlist", master, "out.m4a",
       "[-] Error downloading replay: not a media playlist\n"},
      {"HTML instead of JSON", html, "out.m4a", "[-] Error getting space info: "},
      {"missing folder", endedSpace(3), "no/such/dir/out.m4a",
       "[-] Output folder does not exist: "},
      {"container that takes no AAC copy", endedSpace(3), "out.mp3",
       "[-] Output file must end in .m4a, .mp4, .m4b, .mov, .mkv or .mka"},
      {"no extension", endedSpace(3), "out", "[-] Output file must end in "},
      {"name too long", endedSpace(3), std::string(300, 'n') + ".m4a",
       "[-] Cannot create the output file "},
      // 244 bytes fit, but its partial file's finishing file would take 294.
      {"name too long for the files made beside it", endedSpace(3), std::string(240, 'n') + ".m4a",
       "[-] Output file name too long: files made beside it"},
  };
  // Outside the working folder, which must stay empty.
  settings.outcomeFile = workDir.string() + ".outcome.json";
  for (const auto& c : cases) {
    fake::FakeService fresh;
    settings.endpoints.webHost = settings.endpoints.apiHost = fresh.host();
    settings.caBundle = fresh.caFile();
    fresh.addSpace(c.space);
    const std::string out = record(c.output);
    EXPECT_THAT(out, HasSubstr(c.message)) << c.name;
    auto outcome = watch::readRecordingOutcome(settings.outcomeFile);
    // Removed before the ASSERT can end the test: the file lies outside the working folder, and
    // the next case must not read it as its own.
    std::filesystem::remove(settings.outcomeFile);
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message();
    EXPECT_EQ(outcome->result, watch::RecordingResult::kFailed) << c.name;
    // The cause in the outcome file has to be the very text the console shows after "[-] ", so
    // that both tell the same story.
    EXPECT_THAT(out, HasSubstr("[-] " + outcome->cause + "\n")) << c.name;
    EXPECT_THAT(out, Not(HasSubstr("Done!"))) << c.name;
    EXPECT_THAT(out, Not(HasSubstr("Total segments"))) << c.name;
    // Counts the entries of the folder. Zero means that neither an output nor a sidecar nor a
    // temporary file was left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(workDir), {}), 0) << c.name;
    // Each of these inputs has to be turned down before the first chunk is requested.
    EXPECT_TRUE(fresh.requestsTo("/media/1ReplaySpace/chunk").empty()) << c.name;
  }
}

TEST_F(ReplayRecording, AnOutputTakenMeanwhileIsNeverReplaced) {
  // The stand-in ffmpeg writes its file; meanwhile another program puts one at the output.
  useCopyingFFmpeg();
  service.addSpace(endedSpace(2));
  const std::string marker = "another recording";
  const std::string script = readFile(workDir.string() + "-bin/ffmpeg");
  std::ofstream(workDir.string() + "-bin/ffmpeg")
      << script << "printf '%s' '" << marker << "' > out.m4a\n";
  const std::string out = record();
  // The file that took the name keeps it, and the recording survives whole under its finishing
  // name.
  EXPECT_EQ(readFile(workDir / "out.m4a"), marker);
  EXPECT_THAT(out, HasSubstr("out.m4a appeared while the recording was being finished; it is "
                             "kept as "));
  const auto kept = filesLike(workDir, "out.tarn-finishing-", ".m4a");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readFile(workDir / kept[0]), expectedAudio(2));
}

// Many segments in flight: the first ones answer last, yet the recording and the progress
// count follow the playlist, and the connections are few and reused.
class ReplayWithSegmentsInFlight : public ReplayRecording,
                                   public ::testing::WithParamInterface<int> {};

TEST_P(ReplayWithSegmentsInFlight, WritesInPlaylistOrderOverReusedConnections) {
  const int concurrency = GetParam();
  settings.segmentConcurrency = concurrency;
  useCopyingFFmpeg();
  constexpr int kSegments = 40;
  service.addSpace(endedSpace(kSegments));
  // Segment 0 waits 0.32 s and segment 7 only 0.04 s, so among segments fetched together the
  // answers come in reverse order.
  for (int i = 0; i < 8; ++i) service.delaySegment("1ReplaySpace", i, (8 - i) * 0.04);
  const std::string out = record();

  EXPECT_EQ(readFile(workDir / "out.m4a"), expectedAudio(kSegments));
  std::string progress;
  // All forty steps are joined into one string, so they must appear in order, none skipped and
  // with no other text between them.
  for (int i = 1; i <= kSegments; ++i) progress += fmt::format("\r[+] Downloaded: {}/40", i);
  EXPECT_THAT(out, HasSubstr(progress + "\n"));
  // Forty requests for forty segments: the delays must not cause a segment to be asked for twice.
  EXPECT_EQ(service.requestsTo("/media/1ReplaySpace/chunk").size(), std::size_t{kSegments});
  // The lookup's client, the recorder's client (playlist, cover) and the segment connections.
  EXPECT_LE(service.connectionsAccepted(), std::size_t(concurrency) + 2);
  expectNoTemporaryFiles();
}

// With 1 nothing overlaps, with 4 some of the eight delayed segments do, and with 16 all eight can
// be in flight at once.
INSTANTIATE_TEST_SUITE_P(Concurrency, ReplayWithSegmentsInFlight, ::testing::Values(1, 4, 16),
                         [](const auto& test) { return "K" + std::to_string(test.param); });

}  // namespace
}  // namespace tarnwick::integration
