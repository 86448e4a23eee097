// A fake of the X service on loopback HTTPS, for integration tests, end-to-end tests, the demo
// and the benchmarks. One server plays both the web host and the API host and serves the media
// (playlists, chunks, profile pictures) under its own name, with a throwaway CA made at start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake {

enum class SegmentFormat { AdtsWithId3, MpegTs };
enum class FailMode { Reset, NotFoundHtml, Unavailable503 };

// What one Space looks like to the client. In the texts streamUrlInLookup and rawLookupBody,
// "{host}" is replaced by the server's "localhost:PORT".
struct SpaceScript {
  std::string id;                          // Space ID as sent in the lookup "variables"."id"
  std::string state = "Ended";             // for scripted (not live) Spaces
  bool replayAvailable = true;             // "is_space_available_for_replay"
  std::string mediaKey = "28_1234567890";  // empty: the lookup has no media_key; unique per server
  std::string streamUrlInLookup;           // non-empty: returned as "streamUrl" in the lookup
  std::string title = "Test Space", creatorName = "Test Host", screenName = "testhost",
              restId = "42";
  bool withProfileImage = true;  // https://HOST/profile_images/<id>/photo_normal.jpg; only the
                                 // _400x400 name serves the JPEG
  std::int64_t participantCount = 17;
  std::string startedAtLiteral = "1700000000000";  // written unquoted into the lookup JSON
  int segments = 5;                                // replay of a scripted Space: number of chunks
  SegmentFormat format = SegmentFormat::AdtsWithId3;
  bool masterPlaylist = false;  // the stream status points at a master playlist instead
  std::string rawLookupBody;    // non-empty: the lookup answers exactly this body
  int lookupStatus = 200;
  // Live Spaces (liveSegments > 0) have a clock that starts with the first request that names
  // them (normally the first lookup). Chunk k is published at k * segmentInterval; the state is
  // "Running" until liveSegments * segmentInterval, then "Ended"; the replay (all liveSegments
  // chunks, same bytes as served live) is published replayDelay seconds after the end.
  int liveSegments = 0;
  double segmentInterval = 1.0;  // real seconds between new live chunks
  int liveWindow = 3;            // how many newest chunks the live playlist lists
  double replayDelay = 0;        // < 0: the replay is never published
  int emptyLookupsFirst = 0;     // the first N lookups answer {"data":{"audioSpace":{}}}
};

struct LoggedRequest {
  std::string method;
  std::string target;                                        // path + query as received
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive, first
  int headerCount(std::string_view name) const;
};

struct Options {
  double requestDelay = 0;    // seconds added before every answer (benchmarks)
  double chunkSeconds = 1.0;  // audio length of each chunk
  int chunkPool = 8;  // distinct chunks made by ffmpeg (different tones); chunk i is pool[i % n]
  std::string cookieAuthToken = "good-auth-token";  // cookie lookups need auth_token=this and
                                                    // ct0 equal to x-csrf-token
  std::string requestLogPath;  // non-empty: every request is appended there as one JSON line

  // Sign-in and Space search (API v2).
  bool tokenRefusesHeaderAuth = false;  // the token endpoint refuses Basic authentication
  std::string tokenError;               // non-empty: the token endpoint answers 400 with it
  bool tokenFormEncoded = false;        // token answers as a form body instead of JSON
  std::string searchForm = "list";      // "list": {"data":[...]}; "audioSpaces": the older form
  std::string presetAccessToken;        // non-empty: the search accepts it besides issued tokens
};

class FakeService {
 public:
  // Starts listening on 127.0.0.1 (name "localhost") on a random port. Throws on failure.
  explicit FakeService(Options options = {});
  ~FakeService();  // stops serving and joins its threads
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::string host() const;          // "localhost:PORT"
  std::string caFile() const;        // PEM file of the throwaway CA
  void addSpace(SpaceScript space);  // throws std::invalid_argument on a duplicate id or key
  // The next `times` requests of that chunk fail the given way. Note that libcurl silently
  // retries once when a reused connection drops before any answer (Reset), so one transfer on a
  // kept-alive connection may use up two failures.
  void failSegment(std::string_view spaceId, int sequence, FailMode mode, int times);
  std::vector<LoggedRequest> requests() const;  // every request so far, in order
  std::vector<LoggedRequest> requestsTo(std::string_view pathPrefix) const;
  std::string chunkBytes(std::string_view spaceId, int sequence) const;  // ID3 tag included
  std::string chunkUri(std::string_view spaceId, int sequence) const;    // as playlists list it

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fake
