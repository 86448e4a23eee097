// Recording Spaces in the forms the service took in 2025-2026, replay and live, through the record
// command against the fake service: users in "core" and "avatar", errors beside the data,
// encrypted chunks, Spaces with video, wrapped, re-encoded and prefixed stream addresses.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <functional>
#include <regex>

#include "app/record_command.h"
#include "app/settings.h"
#include "integration/fixture.h"
#include "record/live_recorder.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Serves both as the number of chunks and, since each lasts one second, as the expected duration
// in seconds.
constexpr int kChunks = 4;  // of one second each

// One way the service can answer. `apply` alters a script that space() has already filled in, so a
// form sets only what differs; `video` tells the test which streams and file extension to expect.
struct Form {
  std::string name;
  std::function<void(fake::SpaceScript&)> apply;
  bool video = false;
};

class Service2026 : public ServiceTest {
 protected:
  // Polling every 0.1 seconds is faster than the 0.3 seconds between live segments, so a poll
  // falls into each interval.
  Service2026() {
    settings.pollIntervalSec = 0.1;
    settings.replayWaitSec = 0;
  }

  // The live and the replay Space have different ids, so one test can add both to the service and
  // tell their requests apart by path.
  static fake::SpaceScript space(bool live) {
    fake::SpaceScript space;
    space.id = live ? "1LiveSpace" : "1ReplaySpace";
    space.mediaKey = "28_" + space.id;
    space.title = "Talk of 2026";
    space.creatorName = "Host Name";
    space.screenName = "host_sn";
    space.segments = kChunks;
    if (live) {
      space.liveSegments = kChunks;
      space.segmentInterval = 0.3;
      // Wider than the 4 chunks of the Space, so none has to drop out of the live playlist before
      // it is fetched.
      space.liveWindow = 5;
      space.replayDelay = -1;
    }
    return space;
  }

  // Records the Space through the record command; returns what it printed.
  std::string record(const std::string& id, const std::string& output = "output.m4a") {
    // The settings belong to the fixture and outlive the call: a second record() in the same test
    // keeps whatever else the test has set.
    settings.spaceURL = "https://x.com/i/spaces/" + id;
    settings.outputFile = output;
    // The command's result is dropped on purpose; the tests judge a run by its printed lines, its
    // files and the requests it made.
    return captureOutput([&] { (void)runRecordCommand(settings, console); });
  }

  // The file the "Done!" line names; "" when there is none.
  static std::string doneOutput(const std::string& out) {
    std::smatch found;
    // The dot does not match a line break, so the group ends with the path's own line.
    static const std::regex kDone(R"(\[\+\] Done! Output: (.*)\n)");
    return std::regex_search(out, found, kDone) ? found[1].str() : "";
  }

  // The recording at `path` holds kChunks seconds of audio, with its tags and cover, and its
  // sidecar names the host; with `video`, the video of the best rendition too.
  void expectWholeRecording(const std::string& path, bool video, const std::string& out) {
    const auto info = probe(path);
    // A failed ASSERT leaves only this function, and the calling test goes on.
    ASSERT_TRUE(info.is_object()) << out;
    // ffprobe gives the duration as a string. The tolerance is under one chunk: with one of the 4
    // lost, about 3 seconds remain, below the 3.4 allowed.
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), kChunks, 0.6) << out;
    const auto& tags = info["format"]["tags"];
    EXPECT_EQ(tags["title"], "Talk of 2026");
    EXPECT_EQ(tags["artist"], "host_sn");
    EXPECT_EQ(tags["composer"], "Host Name");
    std::vector<std::string> streams;
    for (const auto& stream : info["streams"]) {
      // A cover is stored as a video stream marked attached_pic. Naming it "cover" keeps its image
      // codec out of the comparison below.
      const bool cover = stream["disposition"]["attached_pic"] == 1;
      streams.push_back(cover ? "cover" : stream["codec_name"].get<std::string>());
      if (stream["codec_name"] == "h264") {
        EXPECT_EQ(stream["width"], 640);
        EXPECT_EQ(stream["height"], 360);
      }
    }
    // ElementsAre checks order and number too, so an additional stream fails as surely as an
    // absent one.
    if (video) {
      EXPECT_THAT(streams, ::testing::ElementsAre("h264", "aac", "cover")) << out;
    } else {
      EXPECT_THAT(streams, ::testing::ElementsAre("aac", "cover")) << out;
    }
    const std::string sidecar = readFile(path + ".json");
    // The sidecar is compared as raw text, so the order of its keys and the lack of spaces between
    // them matter here.
    EXPECT_THAT(sidecar, HasSubstr(R"("name":"Host Name","screen_name":"host_sn",)"
                                   R"("profile_image_url_https":"https://)"));
    EXPECT_THAT(sidecar, HasSubstr(R"(photo_normal.jpg","rest_id":"42")"));
  }
};

class EachForm : public Service2026, public ::testing::WithParamInterface<Form> {};

TEST_P(EachForm, ReplayAndLiveAreRecordedWhole) {
  for (const bool live : {false, true}) {
    // The form is applied last so that it overrides the defaults of space().
    fake::SpaceScript script = space(live);
    GetParam().apply(script);
    service.addSpace(script);
    const std::string out = record(script.id);
    const std::string output = doneOutput(out);
    ASSERT_FALSE(output.empty()) << (live ? "live: " : "replay: ") << out;
    // record() asks for its default output.m4a here, yet a video Space must end up as .mp4. That
    // is why the path is taken from the "Done!" line and not from the settings.
    EXPECT_EQ(output.ends_with(".mp4"), GetParam().video) << output;
    expectWholeRecording(output, GetParam().video, out);
    EXPECT_THAT(out, Not(HasSubstr("missing"))) << out;
    EXPECT_THAT(out, Not(HasSubstr("missed"))) << out;
    if (live && GetParam().video) {
      EXPECT_THAT(out, HasSubstr("[*] The Space has video: recording its 640x360 video with the "
                                 "audio\n"));
    }
    // The working .ts files must be gone after each run, not just at the end of the test.
    EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), IsEmpty());
  }
}

// The names become parts of the test names, so they must be unique and free of spaces and
// punctuation. Only the Video form sets the third member; the others keep its default, false.
INSTANTIATE_TEST_SUITE_P(
    Forms, EachForm,
    ::testing::Values(
        Form{"UsersInCoreAndAvatarWithAnErrorBesideTheData",
             [](fake::SpaceScript& s) {
               s.users2026 = true;
               s.errorBesideData = "Dependency: Unspecified";
             }},
        Form{"EncryptedWithAnIvPerChunk", [](fake::SpaceScript& s) { s.encryption = "aes128"; }},
        Form{"EncryptedWithoutIv", [](fake::SpaceScript& s) { s.encryption = "aes128NoIv"; }},
        Form{"EncryptedAndPlainMixedWithTwoKeys",
             [](fake::SpaceScript& s) { s.encryption = "aes128Mixed"; }},
        Form{"Video", [](fake::SpaceScript& s) { s.video = true; }, true},
        Form{"WrappedAddress", [](fake::SpaceScript& s) { s.addressForm = "wrapped"; }},
        Form{"ReEncodedAddress", [](fake::SpaceScript& s) { s.addressForm = "transcode"; }},
        Form{"ReEncodedAddressWithoutOriginals",
             [](fake::SpaceScript& s) { s.addressForm = "transcodeOnly"; }},
        Form{"PrefixedNames", [](fake::SpaceScript& s) { s.addressForm = "prefixed"; }}),
    [](const auto& test) { return test.param.name; });

TEST_F(Service2026, AnErrorBesideTheDataIsSaidOnceAndTheRoutineOneNotAtAll) {
  auto routine = space(false);
  routine.errorBesideData = "Dependency: Unspecified";
  service.addSpace(routine);
  EXPECT_THAT(record(routine.id), Not(HasSubstr("also says")));

  auto live = space(true);
  live.errorBesideData = "Something: Else";
  service.addSpace(live);
  const std::string out = record(live.id);
  EXPECT_THAT(out, HasSubstr("[+] Done! Output: "));
  const std::string line = "[!] The service's AudioSpaceById answer also says: Something: Else\n";
  ASSERT_THAT(out, HasSubstr(line));
  // Searches again from one character past the first match. The ASSERT above is needed: with no
  // match at all, npos + 1 wraps to 0 and this check would pass.
  EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << "said once: " << out;
}

TEST_F(Service2026, OriginalChunksAreFetchedRatherThanTheReEncoding) {
  auto original = space(false);
  original.addressForm = "transcode";
  service.addSpace(original);
  EXPECT_THAT(record(original.id, "talk.m4a"), Not(HasSubstr("re-encoding")));
  EXPECT_EQ(service.requestsTo("/Transcoding/v1/hls/1ReplaySpace/transcode/").size(), 0u);
  // Five requests: one for the playlist and one for each of the 4 chunks, so a chunk fetched twice
  // fails too.
  EXPECT_EQ(service.requestsTo("/Transcoding/v1/hls/1ReplaySpace/non_transcode/").size(),
            std::size_t{1 + kChunks});

  auto reEncoded = space(true);
  // Here the originals' playlist answers 404, so the recorder has to fall back to the re-encoding
  // and say so.
  reEncoded.addressForm = "transcodeOnly";
  service.addSpace(reEncoded);
  EXPECT_THAT(record(reEncoded.id),
              HasSubstr("[!] The original chunks cannot be had (playlist answered with HTTP status "
                        "404); recording the service's re-encoding of the audio\n"));
}

TEST_F(Service2026, AVideoSpaceIntoAnAudioContainerGivesItsAudioAlone) {
  auto video = space(true);
  video.video = true;
  service.addSpace(video);
  const std::string out = record(video.id, "talk.m4a");
  EXPECT_THAT(out, HasSubstr("[*] The Space has video: recording its audio alone (the output's "
                             "container takes no video)\n"));
  // The name asked for is kept, extension included, unlike the default name in the Video form,
  // which turns into .mp4.
  ASSERT_EQ(doneOutput(out), (workDir / "talk.m4a").string()) << out;
  expectWholeRecording(doneOutput(out), /*video=*/false, out);
}

TEST_F(Service2026, AKeyThatCannotBeHadLeavesItsChunksMissingNeverWritten) {
  auto notFound = space(false);
  notFound.encryption = "aes128";
  notFound.keyAnswer = "notFound";
  service.addSpace(notFound);
  const std::string out = record(notFound.id, "talk.m4a");
  EXPECT_THAT(out, HasSubstr("[!] Encrypted chunks cannot be decrypted with the key at https://" +
                             service.host() +
                             "/media/1ReplaySpace/key_0.bin: the key answered with HTTP status "
                             "404\n"));
  // The 4 listed are kChunks: the playlist was read, but without the key no chunk counts as
  // downloaded.
  EXPECT_THAT(out, HasSubstr("[-] Error downloading replay: no segment could be downloaded (4 "
                             "listed)\n"));
  // A failed run must leave neither an output file nor encrypted bytes in a working file.
  EXPECT_FALSE(std::filesystem::exists(workDir / "talk.m4a"));
  EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), IsEmpty());
  // Asked for again only after a pause, not once per chunk and try.
  EXPECT_LT(service.requestsTo("/media/1ReplaySpace/key_").size(), std::size_t{kChunks});

  // The live half of the test: the key does arrive, but is one byte short of the 16 that AES-128
  // needs.
  auto wrongLength = space(true);
  wrongLength.encryption = "aes128NoIv";
  wrongLength.keyAnswer = "wrongLength";
  service.addSpace(wrongLength);
  const std::string live = record(wrongLength.id, "live.m4a");
  // Matching starts at the key's file name, which leaves out the host and path before it.
  EXPECT_THAT(live, HasSubstr("key_0.bin: the key has 15 bytes, not 16\n"));
  EXPECT_THAT(live, HasSubstr("missed"));
  EXPECT_FALSE(std::filesystem::exists(workDir / "live.m4a"));
}

// The start of a Space joined late comes from the whole-Space playlist beside the live one, its
// name with the same prefix, its chunks decrypted like the live ones.
TEST_F(Service2026, FromTheStartWithPrefixedNamesAndEncryptedChunks) {
  auto late = space(true);
  late.liveSegments = 12;
  late.segmentInterval = 0.2;
  late.liveWindow = 3;
  // This is 1.1 seconds, or five and a half intervals of 0.2, so the recording does not begin
  // right on a segment boundary. More segments have passed than the live window of 3 holds, so the
  // first ones can come only from the whole-Space playlist.
  late.startedSecondsAgo = 6 * 0.2 - 0.1;
  late.wholeSpacePlaylist = true;
  late.addressForm = "prefixed";
  late.encryption = "aes128NoIv";
  service.addSpace(late);
  // Four polls per 0.2-second segment, as a window of 3 segments moves on within 0.6 seconds.
  settings.pollIntervalSec = 0.05;
  settings.fromStart = true;
  const std::string out = record(late.id, "late.m4a");
  EXPECT_THAT(out, HasSubstr("[+] Recording from the start: "));
  EXPECT_THAT(out, Not(HasSubstr("missing"))) << out;
  EXPECT_FALSE(service.requestsTo("/media/1LiveSpace/tw_master_playlist.m3u8").empty());
  const auto info = probe(workDir / "late.m4a");
  ASSERT_TRUE(info.is_object()) << out;
  // All 12 one-second chunks are needed: without those that had left the live window, the duration
  // would fall below 11.4.
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 12, 0.6) << out;
}

TEST_F(Service2026, SampleAesEndsTheRecordingBeforeAnyChunk) {
  for (const bool live : {false, true}) {
    auto sampleAes = space(live);
    sampleAes.encryption = "sampleAes";
    service.addSpace(sampleAes);
    // Each run has an output named after its Space, so the check for a file below cannot see the
    // other run's.
    const std::string out = record(sampleAes.id, sampleAes.id + ".m4a");
    EXPECT_THAT(out, HasSubstr(fmt::format("[-] Error {}: the Space's chunks are encrypted with "
                                           "SAMPLE-AES, which Tarnwick cannot decrypt (only "
                                           "AES-128)\n",
                                           live ? "during live recording" : "downloading replay")))
        << out;
    // The path is a prefix shared by the Space's chunks, so an empty list shows that the
    // encryption was refused from the playlist, before any download.
    EXPECT_TRUE(service.requestsTo("/media/" + sampleAes.id + "/chunk_").empty());
    EXPECT_FALSE(std::filesystem::exists(workDir / (sampleAes.id + ".m4a")));
  }
  EXPECT_THAT(filesLike(workDir, "tarn-", ".ts"), IsEmpty());
}

}  // namespace
}  // namespace tarnwick::integration
