// Checks of the fake service itself, talking to it with plain libcurl over real TLS, so that
// the flows built on it rest on a fake that behaves as described.
#include "fake_service/fake_service.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_service/scenario.h"
#include "fake_service/space_timeline.h"

namespace fake {
namespace {

using nlohmann::json;

// Both paths take the same JSON body but different credentials. This one wants a bearer and a
// guest token; the other wants a bearer, an auth_token cookie and a matching CSRF header, and
// answers 403 to a guest token.
constexpr char kGuestLookup[] = "/i/api/graphql/ADBlrXqa3wfPRFTBJSvBKa/AudioSpaceById";
constexpr char kCookieLookup[] = "/i/api/graphql/pLVgDTk_uXNGazW9stT6GS/AudioSpaceById";

// Holds the outcome of one request, failed or not. When no answer arrives, status stays 0 and
// error tells why, so a test expecting a dropped connection must look at error.
struct Reply {
  CURLcode error = CURLE_OK;
  long status = 0;
  std::string contentType;
  std::string body;
  long newConnections = 0;
};

// One libcurl handle, so consecutive requests may reuse its connection.
class Client {
 public:
  explicit Client(const FakeService& service) : host_(service.host()), ca_(service.caFile()) {
    curl_ = curl_easy_init();
  }
  ~Client() { curl_easy_cleanup(curl_); }

  // Takes effect from the next request, because send sets the timeout again each time.
  void setTimeoutMs(long ms) { timeoutMs_ = ms; }

  Reply get(const std::string& pathOrUrl, const std::vector<std::string>& headers = {}) {
    return send(pathOrUrl, nullptr, headers);
  }
  // Passes the address of the body, so even an empty string makes a POST; only the null pointer
  // from get selects GET. guestToken relies on this.
  Reply post(const std::string& path, const std::string& body,
             const std::vector<std::string>& headers = {}) {
    return send(path, &body, headers);
  }

  std::string guestToken() {
    Reply reply = post("/1.1/guest/activate.json", "", {"Authorization: Bearer test"});
    return json::parse(reply.body).at("guest_token").get<std::string>();
  }

  Reply guestLookup(const std::string& spaceId, const std::string& token) {
    return post(kGuestLookup, lookupBody(spaceId),
                {"Authorization: Bearer test", "X-Guest-Token: " + token,
                 "Content-Type: application/json"});
  }

  // The key goes into the path as given, so the caller must percent-escape it: the key "28_a/b c"
  // has to be passed as "28_a%2Fb%20c".
  Reply streamStatus(const std::string& mediaKey, const std::string& token) {
    return get("/1.1/live_video_stream/status/" + mediaKey,
               {"Authorization: Bearer test", "X-Guest-Token: " + token});
  }

  static std::string lookupBody(const std::string& spaceId) {
    return json{{"features", {{"spaces_2022_h2_clipping", true}}},
                {"variables", {{"id", spaceId}, {"withReplays", true}}}}
        .dump();
  }

 private:
  // Sets every option afresh on each call, because a curl handle keeps its options from one
  // transfer to the next. Transport errors are returned in the Reply rather than asserted, since
  // some tests provoke them on purpose.
  Reply send(const std::string& pathOrUrl, const std::string* body,
             const std::vector<std::string>& headers) {
    Reply reply;
    // Playlist and picture addresses come back from the service as full URLs, while the tests
    // write bare paths; both are accepted, and a bare path must begin with a slash.
    const std::string url =
        pathOrUrl.starts_with("https://") ? pathOrUrl : "https://" + host_ + pathOrUrl;
    curl_slist* list = nullptr;
    for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, timeoutMs_);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. It may run several times per answer, hence the append, and returning
    // anything other than n would make libcurl abort the transfer.
    curl_easy_setopt(
        curl_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
          static_cast<std::string*>(out)->append(data, n);
          return n;
        });
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
    if (body) {
      // libcurl keeps only the pointer here, so the body must stay alive until curl_easy_perform
      // returns. Giving the size explicitly also spares it from measuring the text up to the first
      // NUL.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body->c_str());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    } else {
      // Switches the handle back to GET; without it, a get after a post would still be sent as a
      // POST.
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    }
    reply.error = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    // The text belongs to the handle and is overwritten by later use, so it is copied into the
    // Reply. It is null when the answer had no Content-Type.
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &type);
    if (type) reply.contentType = type;
    // Counts the connections opened for this transfer: 1 for a fresh connection, 0 when an earlier
    // one was reused.
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &reply.newConnections);
    // Freed only after the transfer, since libcurl does not copy the list. The handle still holds
    // the old pointer until the next send replaces it.
    curl_slist_free_all(list);
    return reply;
  }

  std::string host_, ca_;
  CURL* curl_ = nullptr;
  long timeoutMs_ = 30'000;
};

// The segment URIs of a media playlist, in order.
std::vector<std::string> segmentUris(const std::string& playlist) {
  std::vector<std::string> uris;
  std::size_t start = 0;
  while (start < playlist.size()) {
    std::size_t end = playlist.find('\n', start);
    // Lets a last line without a newline count as well; start then moves past the end and the loop
    // stops.
    if (end == std::string::npos) end = playlist.size();
    std::string line = playlist.substr(start, end - start);
    // Whatever is neither blank nor a tag or comment counts as a URI. In a master playlist those
    // lines are the variants, so the tests use the same function for both kinds.
    if (!line.empty() && line[0] != '#') uris.push_back(line);
    start = end + 1;
  }
  return uris;
}

std::string directoryOf(const std::string& url) { return url.substr(0, url.rfind('/') + 1); }

// Follows the route a recorder takes: guest token, lookup for the media key, stream status for the
// playlist address, then the playlist and its chunks. It runs once per segment format, each time
// against a new service.
TEST(FakeServiceReplay, ServesAnEndedSpaceFromLookupToEveryChunk) {
  struct Case {
    SegmentFormat format;
    std::string extension, contentType;
    unsigned char firstAudioByte;  // ADTS sync or MPEG-TS sync
  };
  for (const Case& c : {Case{SegmentFormat::AdtsWithId3, ".aac", "audio/aac", 0xff},
                        Case{SegmentFormat::MpegTs, ".ts", "video/mp2t", 0x47}}) {
    SCOPED_TRACE(c.extension);
    FakeService service;
    service.addSpace({.id = "1ABC", .title = "Morning Talk", .segments = 4, .format = c.format});
    Client client(service);

    const std::string token = client.guestToken();
    EXPECT_EQ(token.size(), 19u);
    Reply lookup = client.guestLookup("1ABC", token);
    ASSERT_EQ(lookup.status, 200);
    const json metadata = json::parse(lookup.body)["data"]["audioSpace"]["metadata"];
    EXPECT_EQ(metadata["state"], "Ended");
    EXPECT_EQ(metadata["title"], "Morning Talk");
    EXPECT_EQ(metadata["is_space_available_for_replay"], true);
    // Searches the raw text instead of the parsed value, so that the spelling of the number is
    // checked too: plain digits, neither quoted nor in exponent form.
    EXPECT_NE(lookup.body.find("\"started_at\":1700000000000,"), std::string::npos);
    EXPECT_FALSE(metadata.contains("streamUrl"));

    const json status =
        json::parse(client.streamStatus(metadata["media_key"].get<std::string>(), token).body);
    const std::string playlistUrl = status["source"]["location"];
    EXPECT_TRUE(playlistUrl.ends_with("/playlist_1700000000.m3u8?type=replay")) << playlistUrl;
    EXPECT_EQ(status["source"]["noRedirectPlaybackUrl"], playlistUrl);
    EXPECT_EQ(status["chatToken"], "fake-chat-token-1ABC");

    Reply playlist = client.get(playlistUrl);
    EXPECT_NE(playlist.body.find("#EXT-X-TARGETDURATION:1\n"), std::string::npos);
    // The end tag tells a player that no more chunks will be added, which is what sets a finished
    // playlist apart from a live one.
    EXPECT_TRUE(playlist.body.ends_with("#EXT-X-ENDLIST\n"));
    const std::vector<std::string> uris = segmentUris(playlist.body);
    // An assertion that ends the test, because the loop below indexes uris up to 3.
    ASSERT_EQ(uris.size(), 4u);
    for (int sequence = 0; sequence < 4; ++sequence) {
      const std::string& uri = uris[sequence];
      EXPECT_EQ(uri, service.chunkUri("1ABC", sequence));
      // For ".aac" the sum is 6 + 19 + 1 + 1 + 2 + 4 = 33 characters, for ".ts" it is 32.
      EXPECT_EQ(uri.size(), std::string("chunk_").size() + 19 + 1 + 1 + 2 + c.extension.size());
      Reply chunk = client.get(directoryOf(playlistUrl) + uri);
      EXPECT_EQ(chunk.status, 200);
      EXPECT_EQ(chunk.contentType, c.contentType);
      EXPECT_EQ(chunk.body, service.chunkBytes("1ABC", sequence));
      // Guards the read of byte 73 below. The ID3 tag takes 73 bytes, a 10-byte header plus the
      // 0x3f = 63 bytes that header announces, so byte 73 is the first one of audio.
      ASSERT_GT(chunk.body.size(), 73u);
      // The explicit length is needed because the literal contains NUL bytes; without it the
      // string would end after the fourth character.
      EXPECT_EQ(chunk.body.substr(0, 10), std::string("ID3\x04\0\0\0\0\0\x3f", 10));
      // Offset 20 skips the 10-byte tag header and the 10-byte frame header. The 44-character
      // owner name ends at 64, and a NUL and an 8-byte timestamp fill the tag up to 73.
      EXPECT_EQ(chunk.body.substr(20, 44), "com.apple.streaming.transportStreamTimestamp");
      EXPECT_EQ(static_cast<unsigned char>(chunk.body[73]), c.firstAudioByte);
    }
    // Neighbouring chunks carry different audio and different timestamps.
    EXPECT_NE(service.chunkBytes("1ABC", 0).substr(73), service.chunkBytes("1ABC", 1).substr(73));
    // Compares the first 73 bytes only, which are the tag, so the difference has to come from the
    // timestamp and not from the audio.
    EXPECT_NE(service.chunkBytes("1ABC", 0).substr(0, 73),
              service.chunkBytes("1ABC", 8).substr(0, 73));
  }
}

// The lookup names the "_normal" picture, yet that address answers 404 and only the "_400x400"
// variant exists. Code that fetches the address unchanged therefore fails against this fake.
TEST(FakeServiceReplay, ProfilePictureOnlyInItsLargeSize) {
  FakeService service;
  service.addSpace({.id = "1ABC"});
  Client client(service);
  const json legacy = json::parse(
      client.guestLookup("1ABC", client.guestToken())
          .body)["data"]["audioSpace"]["metadata"]["creator_results"]["result"]["legacy"];
  const std::string normal = legacy["profile_image_url_https"];
  EXPECT_TRUE(normal.ends_with("/profile_images/1ABC/photo_normal.jpg")) << normal;
  EXPECT_EQ(client.get(normal).status, 404);

  std::string large = normal;
  // Replaces the 7 characters of "_normal", turning photo_normal.jpg into photo_400x400.jpg.
  large.replace(large.find("_normal"), 7, "_400x400");
  Reply picture = client.get(large);
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.contentType, "image/jpeg");
  EXPECT_TRUE(picture.body.starts_with("\xff\xd8\xff"));
}

// With masterPlaylist set, the stream status leads to a playlist of playlists. Its single variant
// is relative to the master's own directory, and following it gives the 5 chunks a script has by
// default.
TEST(FakeServiceReplay, MasterPlaylistPointsAtTheMediaPlaylist) {
  FakeService service;
  service.addSpace({.id = "M1", .masterPlaylist = true});
  Client client(service);
  const std::string token = client.guestToken();
  // The script sets no media key, so this is the default one.
  const std::string url =
      json::parse(client.streamStatus("28_1234567890", token).body)["source"]["location"];
  EXPECT_TRUE(url.ends_with("/master_playlist.m3u8")) << url;
  const std::string master = client.get(url).body;
  EXPECT_NE(master.find("#EXT-X-STREAM-INF:"), std::string::npos);
  const std::vector<std::string> variants = segmentUris(master);
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(segmentUris(client.get(directoryOf(url) + variants[0]).body).size(), 5u);
}

// Sends a table of requests through one service and compares status and a piece of the body. The
// service keeps count between rows, so their order matters.
TEST(FakeServiceLookup, AuthenticationAndScriptedAnswers) {
  FakeService service({.cookieAuthToken = "secret"});
  service.addSpace({.id = "PLAIN", .mediaKey = "k1"});
  // The service puts its own host in place of {host}, as the row for this Space checks.
  service.addSpace({.id = "NOKEY", .mediaKey = "", .streamUrlInLookup = "https://{host}/x.m3u8"});
  service.addSpace({.id = "RAW",
                    .mediaKey = "k3",
                    .rawLookupBody = "<html>blocked</html>",
                    .lookupStatus = 429});
  // The first two lookups of this Space carry an empty audioSpace and the third carries the
  // metadata. The three SLOW rows must stay in this order, and another SLOW lookup before them
  // would shift the answers.
  service.addSpace({.id = "SLOW", .mediaKey = "k4", .emptyLookupsFirst = 2});
  Client client(service);
  const std::string token = client.guestToken();

  struct Case {
    std::string name, path, id;
    std::vector<std::string> headers;
    long status;
    std::string bodyHas;
  };
  const std::string bearer = "Authorization: Bearer test", guest = "X-Guest-Token: " + token;
  // On the cookie path the x-csrf-token header has to equal the ct0 cookie, so "abc" with "abc"
  // passes and "abc" with "xyz" gets 403 although auth_token is right. An unknown Space gives an
  // empty data object, whereas a lookup that is not ready gives data with an empty audioSpace.
  const std::vector<Case> cases = {
      {"guest", kGuestLookup, "PLAIN", {bearer, guest}, 200, R"("media_key":"k1")"},
      {"unknown guest token", kGuestLookup, "PLAIN", {bearer, "X-Guest-Token: 1"}, 403, "errors"},
      {"no bearer", kGuestLookup, "PLAIN", {guest}, 400, "errors"},
      {"unknown Space", kGuestLookup, "NOPE", {bearer, guest}, 200, R"({"data":{}})"},
      {"cookies",
       kCookieLookup,
       "PLAIN",
       {bearer, "Cookie: ct0=abc; auth_token=secret", "x-csrf-token: abc"},
       200,
       R"("state":"Ended")"},
      {"wrong auth_token",
       kCookieLookup,
       "PLAIN",
       {bearer, "Cookie: ct0=abc; auth_token=other", "x-csrf-token: abc"},
       403,
       "Could not authenticate you"},
      {"csrf mismatch",
       kCookieLookup,
       "PLAIN",
       {bearer, "Cookie: ct0=abc; auth_token=secret", "x-csrf-token: xyz"},
       403,
       "Could not authenticate you"},
      {"guest token on the cookie path",
       kCookieLookup,
       "PLAIN",
       {bearer, guest},
       403,
       "Could not authenticate you"},
      {"stream address without media key",
       kGuestLookup,
       "NOKEY",
       {bearer, guest},
       200,
       R"("streamUrl":"https://)" + service.host() + "/x.m3u8\""},
      {"raw body", kGuestLookup, "RAW", {bearer, guest}, 429, "<html>blocked</html>"},
      {"empty lookup 1",
       kGuestLookup,
       "SLOW",
       {bearer, guest},
       200,
       R"({"data":{"audioSpace":{}}})"},
      {"empty lookup 2",
       kGuestLookup,
       "SLOW",
       {bearer, guest},
       200,
       R"({"data":{"audioSpace":{}}})"},
      {"third lookup of SLOW", kGuestLookup, "SLOW", {bearer, guest}, 200, R"("media_key":"k4")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = client.post(c.path, Client::lookupBody(c.id), c.headers);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_NE(reply.body.find(c.bodyHas), std::string::npos) << reply.body;
  }
  // An empty mediaKey in the script leaves the field out altogether instead of sending an empty
  // string.
  EXPECT_FALSE(
      json::parse(client.guestLookup("NOKEY", token).body)["data"]["audioSpace"]["metadata"]
          .contains("media_key"));
}

TEST(FakeServiceLookup, StreamStatusTakesEscapedKeysAndCookies) {
  FakeService service;
  // The slash and the space make sure the service unescapes the path before it compares keys; an
  // unescaped slash would look like a further path segment.
  service.addSpace({.id = "S", .mediaKey = "28_a/b c"});
  service.addSpace({.id = "OFF", .replayAvailable = false, .mediaKey = "off"});
  Client client(service);
  const std::string token = client.guestToken();
  EXPECT_EQ(client.streamStatus("28_a%2Fb%20c", token).status, 200);
  EXPECT_EQ(client.streamStatus("28_unknown", token).status, 404);
  // The key is valid here, so the 403 can only come from the guest token.
  EXPECT_EQ(client.streamStatus("28_a%2Fb%20c", "0").status, 403);
  // Here auth_token comes before ct0, the reverse of the lookup test, so both cookie orders are
  // covered.
  Reply withCookies = client.get(
      "/1.1/live_video_stream/status/28_a%2Fb%20c",
      {"Authorization: Bearer t", "Cookie: auth_token=good-auth-token; ct0=c", "x-csrf-token: c"});
  EXPECT_EQ(withCookies.status, 200);
  // A Space without a replay still gets a JSON answer with a source object; only the addresses in
  // it are missing.
  const json noReplay = json::parse(client.streamStatus("off", token).body);
  EXPECT_FALSE(noReplay["source"].contains("location"));
  EXPECT_FALSE(noReplay["source"].contains("noRedirectPlaybackUrl"));
}

// Plays a short live Space in real time: 6 chunks at 0.5 seconds each make about 3 seconds, with
// at most 2 chunks listed at once. Every chunk caught live is kept and later compared with the
// replay.
TEST(FakeServiceLive, WindowSlidesThenTheReplayListsEveryChunkServedLive) {
  FakeService service;
  service.addSpace({.id = "LIVE",
                    .mediaKey = "28_live",
                    .format = SegmentFormat::MpegTs,
                    .liveSegments = 6,
                    .segmentInterval = 0.5,
                    .liveWindow = 2});
  Client client(service);
  const std::string token = client.guestToken();

  std::map<int, std::string> servedLive;  // sequence -> bytes
  std::set<std::string> urisSeen;
  int previousFirst = -1;
  std::string state = "Running";
  // Bounds the loop, so a Space that never ends fails at the state assertion after it instead of
  // hanging the test.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (state == "Running" && std::chrono::steady_clock::now() < giveUp) {
    state = json::parse(
        client.guestLookup("LIVE", token).body)["data"]["audioSpace"]["metadata"]["state"];
    const json status = json::parse(client.streamStatus("28_live", token).body);
    // Once the state is no longer "Running", continue goes back to the loop condition, which then
    // ends the loop. While it is still running without an address, the next round asks again at
    // once.
    if (state != "Running" || !status["source"].contains("location")) continue;
    const std::string url = status["source"]["location"];
    EXPECT_TRUE(url.ends_with("/dynamic_playlist.m3u8?type=live")) << url;
    const std::string playlist = client.get(url).body;
    const std::vector<std::string> uris = segmentUris(playlist);
    ASSERT_FALSE(uris.empty());
    EXPECT_LE(uris.size(), 2u);
    // Skips the 9 characters of "SEQUENCE:" and reads the number of the first listed chunk; stoi
    // stops at the line end. A chunk's sequence is this number plus its position in the list.
    const int first = std::stoi(playlist.substr(playlist.find("SEQUENCE:") + 9));
    EXPECT_GE(first, previousFirst);
    previousFirst = first;
    for (std::size_t i = 0; i < uris.size(); ++i) {
      EXPECT_EQ(uris[i], service.chunkUri("LIVE", first + static_cast<int>(i)));
      urisSeen.insert(uris[i]);
      // Fetches each chunk once, while the window still lists it, though several polls see the
      // same window.
      if (!servedLive.contains(first + static_cast<int>(i))) {
        servedLive[first + static_cast<int>(i)] = client.get(directoryOf(url) + uris[i]).body;
      }
    }
    // Polling every 50 ms against a new chunk every 500 ms leaves several looks at each position
    // of the window.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(state, "Ended");
  EXPECT_GT(previousFirst, 0) << "the window never moved";
  // More than 2 distinct URIs means more than one windowful was seen.
  EXPECT_GT(urisSeen.size(), 2u);

  const json status = json::parse(client.streamStatus("28_live", token).body);
  const std::string replayUrl = status["source"]["location"];
  EXPECT_TRUE(replayUrl.ends_with("/playlist_1700000000.m3u8?type=replay")) << replayUrl;
  const std::vector<std::string> replay = segmentUris(client.get(replayUrl).body);
  // The replay lists all 6 chunks, including those that had long left the window. The assertion
  // also keeps replay[sequence] below within range.
  ASSERT_EQ(replay.size(), 6u);
  for (const auto& [sequence, bytes] : servedLive) {
    EXPECT_EQ(replay[sequence], service.chunkUri("LIVE", sequence));
    EXPECT_EQ(client.get(directoryOf(replayUrl) + replay[sequence]).body, bytes);
  }
}

// Calls spaceAt directly with made-up elapsed times, so no server or waiting is involved. The
// first chunk is there at 0 and another follows every 2 seconds: at 6.5 that makes 1 + 3 = 4, and
// a window of 3 starts at chunk 1. The Space ends at 4 * 2 = 8 and the replay appears at 8 + 5 =
// 13.
TEST(FakeServiceLive, TimelineOfALiveSpace) {
  const SpaceScript space{
      .liveSegments = 4, .segmentInterval = 2, .liveWindow = 3, .replayDelay = 5};
  struct Case {
    double elapsed;
    std::string state;
    int available, firstListed;
    bool replay;
  };
  for (const Case& c : {Case{0, "Running", 1, 0, false}, Case{1.9, "Running", 1, 0, false},
                        Case{2, "Running", 2, 0, false}, Case{6.5, "Running", 4, 1, false},
                        Case{8, "Ended", 4, 1, false}, Case{12.9, "Ended", 4, 1, false},
                        Case{13, "Ended", 4, 1, true}}) {
    SCOPED_TRACE(c.elapsed);
    const SpaceMoment moment = spaceAt(space, c.elapsed);
    EXPECT_EQ(moment.state, c.state);
    EXPECT_EQ(moment.live, c.state == "Running");
    EXPECT_EQ(moment.availableChunks, c.available);
    EXPECT_EQ(moment.firstListed, c.firstListed);
    EXPECT_EQ(moment.replayPublished, c.replay);
    // The full count holds at every moment, even at 0 when a single chunk is available.
    EXPECT_EQ(moment.replayChunks, 4);
  }
  SpaceScript never = space;
  // A negative delay means the replay is never published, as opposed to 0, which means no wait.
  never.replayDelay = -1;
  EXPECT_FALSE(spaceAt(never, 1000).replayPublished);
  SpaceScript disabled = space;
  disabled.replayAvailable = false;
  EXPECT_FALSE(spaceAt(disabled, 1000).replayPublished);
}

// At elapsed 0 the Space is 20 seconds old, so the latest of the 8-second snapshots is number 2,
// taken at 16 seconds. By then 1 + 16 / 2 = 9 chunks were out, and a lag of 1 leaves 8. At 4 the
// age is 24, which gives snapshot 3 with 13 - 1 = 12 chunks.
TEST(FakeServiceLive, SnapshotOfTheWholeSpaceTrailsTheWindow) {
  SpaceScript space{.liveSegments = 100, .segmentInterval = 2, .liveWindow = 3};
  space.startedSecondsAgo = 20;  // chunks 0..10 published
  space.snapshotEvery = 8;
  space.snapshotLagChunks = 1;
  struct Case {
    double elapsed;
    int snapshotNumber, snapshotChunks, firstListed;
  };
  // In the middle row the snapshot ends with chunk 7 while the window starts at 9, so chunk 8 is
  // in neither list until the next snapshot.
  for (const Case& c : {Case{0, 2, 8, 8}, Case{3.9, 2, 8, 9}, Case{4, 3, 12, 10}}) {
    SCOPED_TRACE(c.elapsed);
    const SpaceMoment moment = spaceAt(space, c.elapsed);
    EXPECT_EQ(moment.snapshotNumber, c.snapshotNumber);
    EXPECT_EQ(moment.snapshotChunks, c.snapshotChunks);
    EXPECT_EQ(moment.firstListed, c.firstListed);
  }
}

// With 100 chunks of 10 seconds the Space stays live throughout the test. The live window shows 2
// chunks, while the playlist reached through the master lists all 5 published so far.
TEST(FakeServiceLive, MasterBesideTheLivePlaylistNamesTheWholeSpace) {
  FakeService service;
  SpaceScript script{.id = "WHOLE",
                     .mediaKey = "28_whole",
                     .liveSegments = 100,
                     .segmentInterval = 10,
                     .liveWindow = 2};
  script.startedSecondsAgo = 45;  // chunks 0..4 published
  script.wholeSpacePlaylist = true;
  script.wholeSpaceNotFoundFirst = 1;
  service.addSpace(script);
  Client client(service);
  const std::string token = client.guestToken();
  client.guestLookup("WHOLE", token);
  const std::string live =
      json::parse(client.streamStatus("28_whole", token).body)["source"]["location"];
  // The stream status does not name this address; it is formed by swapping the file name in the
  // live playlist's directory.
  const std::string master = directoryOf(live) + "master_playlist.m3u8";

  EXPECT_EQ(client.get(master).status, 404);  // not ready yet, as the service sometimes is
  const Reply masterReply = client.get(master);
  ASSERT_EQ(masterReply.status, 200);
  const std::vector<std::string> variant = segmentUris(masterReply.body);
  ASSERT_EQ(variant.size(), 1u);
  // The variant is a path from the host's root, so it is not joined to the master's directory;
  // Client puts the host in front of it.
  ASSERT_TRUE(variant[0].starts_with("/Transcoding/v1/hls/WHOLE/transcode/")) << variant[0];

  const Reply whole = client.get(variant[0]);
  ASSERT_EQ(whole.status, 200);
  // The end tag is present although the Space is still live, so here it marks a finished snapshot
  // and not the end of the Space.
  EXPECT_NE(whole.body.find("#EXT-X-ENDLIST"), std::string::npos);
  const std::vector<std::string> uris = segmentUris(whole.body);
  ASSERT_EQ(uris.size(), 5u);
  for (int sequence = 0; sequence < 5; ++sequence) {
    EXPECT_EQ(uris[sequence], service.chunkUri("WHOLE", sequence));
  }
  EXPECT_EQ(client.get(directoryOf(live) + uris[0]).body, service.chunkBytes("WHOLE", 0));
  // The chunk names resolve against the live playlist's directory, not against that of the
  // playlist listing them, where the same name gives 404.
  EXPECT_EQ(client.get(directoryOf("https://" + service.host() + variant[0]) + uris[0]).status,
            404);
}

TEST(FakeServiceFailures, InjectedChunkFailuresThenRecovery) {
  struct Case {
    FailMode mode;
    long status;
    std::string contentType;
  };
  for (const Case& c :
       {Case{FailMode::Reset, 0, ""}, Case{FailMode::NotFoundHtml, 404, "text/html; charset=utf-8"},
        Case{FailMode::Unavailable503, 503, "text/plain; charset=utf-8"}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    FakeService service;
    service.addSpace({.id = "F"});
    // The next 2 requests for chunk 2 fail in the given way, and the one after them is served
    // normally.
    service.failSegment("F", 2, c.mode, 2);
    Client client(service);
    const std::string base = "/media/F/";
    for (int attempt = 0; attempt < 2; ++attempt) {
      // A fresh connection each time: libcurl silently retries a request whose reused
      // connection drops before any answer, which would use up two failures at once.
      Reply failed = Client(service).get(base + service.chunkUri("F", 2));
      // A reset gives no HTTP answer at all, so only the curl error can be checked; the other
      // modes are complete answers with an error status.
      if (c.mode == FailMode::Reset) {
        EXPECT_NE(failed.error, CURLE_OK);
      } else {
        EXPECT_EQ(failed.error, CURLE_OK);
        EXPECT_EQ(failed.status, c.status);
        EXPECT_EQ(failed.contentType, c.contentType);
      }
      EXPECT_EQ(client.get(base + service.chunkUri("F", 1)).status, 200);  // others unaffected
    }
    Reply recovered = client.get(base + service.chunkUri("F", 2));
    EXPECT_EQ(recovered.status, 200);
    EXPECT_EQ(recovered.body, service.chunkBytes("F", 2));
    EXPECT_EQ(client.get(base + "chunk_1_2_a.aac").status, 404);
    // A default Space has chunks 0 to 4, so 5 is the first sequence that does not exist.
    EXPECT_EQ(client.get(base + service.chunkUri("F", 5)).status, 404);
  }
}

TEST(FakeServiceFailures, RandomFailuresAreRepeatableAndBounded) {
  // Each chunk is asked for three times, as the recorders do at most; the failures must be the
  // same for the same seed and never take all three tries.
  auto failures = [](unsigned seed) {
    // Each call starts a new service, so the count of tries per chunk begins at zero and only the
    // seed can make two runs differ.
    FakeService service({.chunkFailureShare = 0.5, .faultSeed = seed});
    service.addSpace({.id = "R", .segments = 12});
    std::vector<long> statuses;
    for (int sequence = 0; sequence < 12; ++sequence) {
      bool served = false;
      for (int attempt = 0; attempt < 3; ++attempt) {
        // A new connection per try, because a silent retry by libcurl would use up a failure
        // without showing in the list.
        Reply reply = Client(service).get("/media/R/" + service.chunkUri("R", sequence));
        // Transport errors are recorded as -1, which keeps them apart from HTTP statuses, even
        // when a 200 header arrived before the connection broke.
        statuses.push_back(reply.error == CURLE_OK ? reply.status : -1);
        served = served || (reply.status == 200 && reply.body == service.chunkBytes("R", sequence));
      }
      EXPECT_TRUE(served) << "chunk " << sequence << " failed on every try";
    }
    return statuses;
  };
  // 12 chunks with 3 tries each give 36 entries, compared in order.
  const std::vector<long> first = failures(7);
  EXPECT_EQ(failures(7), first);
  EXPECT_NE(failures(8), first);
  std::set<long> kinds(first.begin(), first.end());
  EXPECT_GE(kinds.size(), 3u) << "expected a mix of answers and failure kinds";
}

// Each scripted fault is set to strike once, so the order of the requests below decides which one
// meets it.
TEST(FakeServiceFailures, StallsTricklesAndScriptedAnswers) {
  FakeService service({.stallSeconds = 0.5, .trickleBytesPerSecond = 20000});
  SpaceScript script{.id = "S", .segments = 3};
  script.replayNotFoundFirst = 1;
  // Makes the first lookup answer with an HTML page and status 503; the second is normal.
  script.htmlLookupAt = 1;
  script.profileImageBody = "<!DOCTYPE html><html><body>Please sign in</body></html>";
  service.addSpace(script);
  service.failSegment("S", 0, FailMode::Stall, 1);
  service.failSegment("S", 1, FailMode::Trickle, 1);
  Client client(service);

  const auto started = std::chrono::steady_clock::now();
  Reply stalled = client.get("/media/S/" + service.chunkUri("S", 0));
  // The bound is a little below the 0.5 second stall to leave room for timer inaccuracy. The stall
  // only delays the chunk, whose bytes then arrive whole.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));
  EXPECT_EQ(stalled.body, service.chunkBytes("S", 0));
  Reply trickled = client.get("/media/S/" + service.chunkUri("S", 1));
  EXPECT_EQ(trickled.status, 200);
  EXPECT_EQ(trickled.body, service.chunkBytes("S", 1));

  EXPECT_EQ(client.get("/media/S/playlist_1700000000.m3u8").status, 404);
  EXPECT_EQ(client.get("/media/S/playlist_1700000000.m3u8").status, 200);
  const std::string token = client.guestToken();
  const Reply html = client.guestLookup("S", token);
  EXPECT_EQ(html.status, 503);
  EXPECT_EQ(html.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(client.guestLookup("S", token).status, 200);
  const Reply picture = client.get("/profile_images/S/photo_400x400.jpg");
  EXPECT_EQ(picture.status, 200);
  // The sign-in page comes with status 200, so only the body shows that it is no picture.
  EXPECT_TRUE(picture.body.starts_with("<!DOCTYPE html>"));
}

// Neither path belongs to a Space, yet both requests are logged. Lookup by header name ignores
// case and returns the first value, while the headers list keeps the spelling and order as sent.
TEST(FakeServiceLog, RecordsEveryRequestWithItsHeadersInOrder) {
  FakeService service;
  Client client(service);
  client.post("/anything?x=1", "payload", {"X-First: 1", "X-Dup: a", "x-dup: b"});
  client.get("/other");
  const std::vector<LoggedRequest> log = service.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/anything?x=1");
  EXPECT_EQ(log[0].body, "payload");
  EXPECT_EQ(log[0].header("x-first"), "1");
  EXPECT_EQ(log[0].header("X-DUP"), "a");
  EXPECT_EQ(log[0].headerCount("X-Dup"), 2);
  // A missing header gives nullopt, which stays distinct from one sent with an empty value.
  EXPECT_EQ(log[0].header("Cookie"), std::nullopt);
  std::vector<std::string> names;
  for (const auto& [name, value] : log[0].headers) names.push_back(name);
  // Searches for the first custom header instead of using a fixed index, because libcurl sends
  // headers of its own as well.
  const auto first = std::find(names.begin(), names.end(), "X-First");
  ASSERT_NE(first, names.end());
  EXPECT_EQ(*(first + 1), "X-Dup");
  EXPECT_EQ(*(first + 2), "x-dup");
  // Part of a target is enough to match: "/oth" finds "/other".
  ASSERT_EQ(service.requestsTo("/oth").size(), 1u);
  EXPECT_EQ(service.requestsTo("/oth")[0].method, "GET");
}

TEST(FakeServiceConnections, KeepAliveAndManyConnectionsAtOnce) {
  FakeService service;
  service.addSpace({.id = "C", .segments = 40});
  {
    Client client(service);
    EXPECT_EQ(client.get("/media/C/" + service.chunkUri("C", 0)).newConnections, 1);
    EXPECT_EQ(client.get("/media/C/" + service.chunkUri("C", 1)).newConnections, 0);
  }
  std::vector<std::thread> workers;
  std::vector<int> good(8, 0);
  for (int worker = 0; worker < 8; ++worker) {
    // The worker number is captured by value because the loop variable changes while the threads
    // run. Each thread has its own Client, as a curl handle must not be used by two threads at
    // once, and writes only its own element of good, so no lock is needed.
    workers.emplace_back([&, worker] {
      Client client(service);
      // Steps of 8 share out the 40 chunks without overlap: worker 7 takes 7, 15, 23, 31 and 39,
      // and every worker gets 5.
      for (int sequence = worker; sequence < 40; sequence += 8) {
        Reply reply = client.get("/media/C/" + service.chunkUri("C", sequence));
        if (reply.status == 200 && reply.body == service.chunkBytes("C", sequence)) {
          ++good[worker];
        }
      }
    });
  }
  // The counts may be read only after all threads have ended.
  for (std::thread& worker : workers) worker.join();
  for (int count : good) EXPECT_EQ(count, 5);
}

TEST(FakeChatService, MisbehavesAsScripted) {
  FakeService service;
  SpaceScript silent;
  silent.id = "1Silent";
  silent.mediaKey = "28_1";
  silent.chat.access = "silent";
  service.addSpace(silent);
  SpaceScript endless;
  endless.id = "1Endless";
  endless.mediaKey = "28_2";
  endless.chat.historyEndless = "newCursor";
  endless.chat.replayScheme = "http://";
  service.addSpace(endless);
  // Copies the whole script and then changes the id, the media key and the cursor mode, since
  // Spaces are looked up by the first two.
  SpaceScript same = endless;
  same.id = "1Same";
  same.mediaKey = "28_3";
  same.chat.historyEndless = "sameCursor";
  service.addSpace(same);

  Client client(service);
  const std::vector<std::string> jsonType = {"Content-Type: application/json"};
  // Keeps the wait for the silent Space short. The client keeps this limit, so the later requests
  // use a fresh one with the default of 30 seconds.
  client.setTimeoutMs(500);
  const Reply unanswered = client.post("/api/v2/accessChatPublic",
                                       R"({"chat_token":"fake-chat-token-1Silent"})", jsonType);
  EXPECT_EQ(unanswered.error, CURLE_OPERATION_TIMEDOUT);

  Client fresh(service);
  const json access =
      json::parse(fresh
                      .post("/api/v2/accessChatPublic",
                            R"({"chat_token":"fake-chat-token-1Endless"})", jsonType)
                      .body);
  EXPECT_EQ(access["replay_endpoint"], "http://" + service.host());
  // Asks for three pages of history, each time sending back the cursor just received; the first
  // request has none. Both modes still hand out a message and a cursor on every page, so a reader
  // that waits for the cursor to run out would never finish.
  const auto cursors = [&](const std::string& id) {
    std::vector<std::string> seen;
    json request = {{"access_token", "replay-" + id}, {"limit", 100}};
    for (int page = 0; page < 3; ++page) {
      const json answer =
          json::parse(fresh.post("/chatapi/v1/history", request.dump(), jsonType).body);
      EXPECT_EQ(answer["messages"].size(), 1u);
      seen.push_back(answer["cursor"]);
      request["cursor"] = seen.back();
    }
    return seen;
  };
  // "newCursor" changes the cursor on every page, so a check for repeats does not catch it, while
  // "sameCursor" gives the same one each time.
  EXPECT_EQ(cursors("1Endless"), (std::vector<std::string>{"endless-1", "endless-2", "endless-3"}));
  EXPECT_EQ(cursors("1Same"), (std::vector<std::string>{"endless", "endless", "endless"}));
}

TEST(FakeServiceScenario, ReadsOptionsAndSpacesAndRejectsTypos) {
  const Scenario scenario = parseScenario(R"({
    "options": {"requestDelay": 0.01, "chunkSeconds": 3, "chunkPool": 2},
    "spaces": [{"id": "A", "format": "mpegts", "liveSegments": 20, "replayDelay": -1},
               {"id": "B", "mediaKey": "", "startedAtLiteral": "1.7e12"}]})");
  EXPECT_DOUBLE_EQ(scenario.options.requestDelay, 0.01);
  EXPECT_DOUBLE_EQ(scenario.options.chunkSeconds, 3);
  EXPECT_EQ(scenario.options.chunkPool, 2);
  // Options left out of the scenario keep their defaults.
  EXPECT_EQ(scenario.options.cookieAuthToken, "good-auth-token");
  ASSERT_EQ(scenario.spaces.size(), 2u);
  EXPECT_EQ(scenario.spaces[0].format, SegmentFormat::MpegTs);
  EXPECT_EQ(scenario.spaces[0].liveSegments, 20);
  EXPECT_EQ(scenario.spaces[0].replayDelay, -1);
  EXPECT_EQ(scenario.spaces[0].title, "Test Space");
  // An empty key given in the scenario stays empty and is not replaced by the default.
  EXPECT_EQ(scenario.spaces[1].mediaKey, "");
  // Kept as text, since turning it into a number would lose the exponent spelling.
  EXPECT_EQ(scenario.spaces[1].startedAtLiteral, "1.7e12");

  const Scenario hostile = parseScenario(R"({"spaces": [{"id": "C", "chat": {
    "access": "silent", "replayScheme": "http://", "liveFloodSeconds": 10, "floodText": "f",
    "historyEndless": "sameCursor", "liveEnd": "reset",
    "live": [{"kind": "nested", "bytes": 15728640}, {"kind": "masked", "text": "x"}]}}]})");
  const ChatScript& chat = hostile.spaces[0].chat;
  EXPECT_EQ(chat.access, "silent");
  EXPECT_EQ(chat.replayScheme, "http://");
  EXPECT_EQ(chat.liveFloodSeconds, 10);
  EXPECT_EQ(chat.floodText, "f");
  EXPECT_EQ(chat.historyEndless, "sameCursor");
  ASSERT_EQ(chat.live.size(), 2u);
  // 15728640 is 15 * 1024 * 1024, that is 15 MiB.
  EXPECT_EQ(chat.live[0].bytes, 15728640);
  EXPECT_EQ(chat.live[1].kind, "masked");

  // The cases are a misspelt Space key, an unknown option, an unknown format, a wrong value type
  // and text that is not JSON. All must surface as std::runtime_error; nlohmann's own exceptions
  // do not derive from it, so parseScenario may not let them through unchanged.
  for (const char* bad :
       {R"({"spaces":[{"id":"A","segmnets":3}]})", R"({"options":{"delay":1}})",
        R"({"spaces":[{"format":"mp3"}]})", R"({"spaces":[{"segments":"three"}]})", "not json"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseScenario(bad), std::runtime_error);
  }
}

}  // namespace
}  // namespace fake
