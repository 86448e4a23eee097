// A fake of the X service on loopback HTTPS, for integration tests, end-to-end tests, the demo
// and the benchmarks. One server plays both the web host and the API host and serves the media
// (playlists, chunks, profile pictures) under its own name, with a throwaway CA made at start.
// Its certificate also names 127.0.0.1, which clients see as another host. GET
// /redirect?to=<escaped address> answers 302 with that address as Location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake {

enum class SegmentFormat { AdtsWithId3, MpegTs };
// Reset drops the connection; Stall says nothing for Options::stallSeconds, then answers; Trickle
// answers at Options::trickleBytesPerSecond; TagPastEnd answers 200 with the chunk's bytes, its
// ID3 tag claiming far more bytes than follow (a chunk cut short); HtmlPage200 answers 200 with
// an HTML page instead of the chunk. Damaged chunks, each answered 200: AdtsSyncThenZeros (an
// ADTS sync word, then 4,000 zero bytes), TagThenHtml (an empty ID3 tag, then "ID3" and an HTML
// page), GatewayTimeoutText (a line of text, which begins with the MPEG-TS sync byte "G").
enum class FailMode {
  Reset,
  NotFoundHtml,
  HtmlPage200,
  Unavailable503,
  ServerError500,
  Stall,
  Trickle,
  TagPastEnd,
  AdtsSyncThenZeros,
  TagThenHtml,
  GatewayTimeoutText,
};

// FailMode by its scenario name ("reset", "notFoundHtml", ..., "gatewayTimeoutText": the
// enumerator with a lower-case first letter); throws std::invalid_argument for another.
FailMode failModeNamed(std::string_view name);

// The bytes of a damaged chunk (FailMode::AdtsSyncThenZeros, TagThenHtml, GatewayTimeoutText).
std::string damagedChunkBytes(FailMode mode);

// One event of a Space's chat as the fake chat service hands it out.
struct ChatEvent {
  // "chat", "heart", "join", "leave"; "raw": `text` sent as is. Misbehaviour, live chat only:
  // "nested": `bytes` bytes of "["; "oversized": a chat whose text is padded so that the
  // message has `bytes` bytes; "invalidUtf8": a text frame that is not UTF-8; "rsv1": a text
  // frame with RSV1 set (compression that was never agreed); "masked": a masked text frame;
  // "badClose": a close frame with code 999, which no peer may send; "garbage": the bytes of
  // `text` with no frame around them.
  std::string kind = "chat";
  std::string name;  // the sender's display name
  std::string text;
  std::int64_t bytes = 0;
};

// How the chat service of one Space behaves. Its chat token is the one the stream status gives.
struct ChatScript {
  // The access answer: "ok", "html", "wrongShape", "down" (reset), "silent" (no answer for
  // kSilentAccessSeconds, then 504).
  std::string access = "ok";
  int accessFailsFirst = 0;  // the first N access requests are reset, then `access` answers
  // Non-zero: the access or history requests that arrive under the name localhost are answered
  // with this status (301, 302, 307, 308) and the same address under the name 127.0.0.1,
  // another host to a client.
  int accessRedirect = 0;
  int historyRedirect = 0;
  // Forms of the service as it is today (each off gives the documented form):
  bool tokenOnlyAtTopLevel = false;       // stream status: "chatToken" beside "source", not inside
  bool numbersInAccess = false;           // "participant_index" as a JSON number
  std::string endpointScheme;             // put before the endpoint host, e.g. "https://"
  std::string endpointSuffix;             // put after the endpoint's "localhost:PORT"
  std::string endpoint;                   // non-empty: the endpoint handed out instead
  std::string replayScheme = "https://";  // put before the history host in "replay_endpoint"
  bool chatnowOnly = false;   // /chatapi/v1/live declines the upgrade; /chatapi/v1/chatnow talks
  bool numericTypes = false;  // chat bodies carry "type" 1 and 2 instead of "Chat" and "Heart"
  // Live chat: once the client's frames check out, a ping, then these events in order.
  std::vector<ChatEvent> live;
  double liveEventInterval = 0;  // seconds between live events
  double liveFloodSeconds = 0;   // then chat messages as fast as the client takes them, this long
  std::string floodText = "one more message";  // the text of each of them
  // "close" (closeCode, closeReason), "closeNoStatus", "drop", "reset" (TCP reset), "quiet"
  // (pings only, until the client goes), "deaf" (silence, and the client's close frame is never
  // answered nor the connection closed)
  std::string liveEnd = "quiet";
  int closeCode = 1000;
  std::string closeReason;
  // History pages in order; each but the last carries a cursor to the next.
  std::vector<std::vector<ChatEvent>> history;
  bool historyEnds503 = false;  // the last page also carries a cursor, whose page answers 503
  // A history without end: every page holds the first scripted page (or one chat) and a cursor,
  // "newCursor" a new one each time, "sameCursor" always the same; "" for a history that ends.
  std::string historyEndless;
};

inline constexpr double kSilentAccessSeconds = 300;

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
  // Non-empty: that master names this variant (with "{host}" replaced) instead of the media
  // playlist.
  std::string masterVariant;
  std::string rawLookupBody;  // non-empty: the lookup answers exactly this body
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
  double startedSecondsAgo = 0;  // live Spaces: the clock starts this long before the first request
  // Live Spaces: master_playlist.m3u8 beside the live playlist names a media playlist of the whole
  // Space so far under /Transcoding/v1/hls/<id>/transcode/.../audio-space/, ending in
  // #EXT-X-ENDLIST even while live, with chunk names relative to the live playlist's directory.
  bool wholeSpacePlaylist = false;
  double snapshotEvery = 0;   // > 0: that playlist is renewed only this often, under a new name
  int snapshotLagChunks = 0;  // it leaves out the newest N published chunks
  int wholeSpaceNotFoundFirst = 0;  // its first N requests (master or media) answer 404
  int replayNotFoundFirst = 0;      // the replay playlist's first N requests answer 404
  int htmlLookupAt = 0;             // > 0: that lookup (counting from 1) answers an HTML error page
  // Chunk bytes as the real service sometimes sends them (ADTS chunks): `strayBytes` bytes
  // before the leading ID3 tag, `extraTagBytes` more bytes of frames in that tag, and one more
  // ID3 tag between two ADTS frames in the middle of each chunk.
  int strayBytes = 0;
  int extraTagBytes = 0;
  bool tagBetweenFrames = false;
  // Other whole forms of every chunk: "v23Tag" (the leading tag is ID3v2.3), "paddingAfterTag"
  // (16 zero bytes after the tag that its size does not count), "id3Junk" (30 bytes that are no
  // tag, "id3" in lower case and more, before the tag); "" for none.
  std::string chunkForm;
  // >= 0: the first `damagedTimes` answers with that chunk (0: every one) are damaged the way
  // `damage` names (a FailMode by its scenario name, e.g. "adtsSyncThenZeros").
  int damagedChunk = -1;
  std::string damage = "adtsSyncThenZeros";
  int damagedTimes = 0;
  double firstChunkLateSeconds = 0;  // the first chunk is answered this much later (benchmarks)
  int extraTagBytesFrom = 0;  // extraTagBytes only in the chunks from this one on (benchmarks)
  // >= 0: the chunks from this one on are answered 200 with a chunked body that never ends (the
  // chunk's bytes over and over), until the client goes.
  int endlessChunksFrom = -1;
  // >= 0: the replay playlist lists this chunk under a name that is never served.
  int replayMissingChunk = -1;
  std::string profileImageBody;  // non-empty: served as the picture instead of the JPEG
  int stalledChunk = -1;  // >= 0: every answer with that chunk holds back Options::stallSeconds
  // >= 0: a Space of a watched host (screenName, restId). Its clock starts this many seconds
  // after the service started, whoever asks; before that it is NotStarted, and avatar_content
  // lists it while it is Running.
  double startsAt = -1;
  ChatScript chat;
  // Forms of the service of 2025-2026 (SERVICE-2026.md); each off gives the older form.
  // Users (the creator in the lookup, the user of UserByScreenName) with "core" and "avatar";
  // "legacy" without the fields that moved.
  bool users2026 = false;
  std::string errorBesideData;  // non-empty: lookup answers carry this error beside their data
  // Encrypted chunks: "aes128" (a key tag with its IV before every chunk), "aes128NoIv" (one key
  // tag without IV: the IV is the media sequence number), "aes128Mixed" (every other pair of
  // chunks encrypted, METHOD=NONE between, a new key with every encrypted pair), "sampleAes";
  // "" for none. Keys are "key_<n>.bin" beside the playlist.
  std::string encryption;
  std::string keyAnswer = "ok";  // "notFound": keys answer 404; "wrongLength": 15 bytes
  // A Space with video: the stream status gives a master of three H.264 + AAC renditions (see
  // videoRenditions) and an audio-only variant, as replay and live alike.
  bool video = false;
  // The playlist address of the stream status: "wrapped" (in an authorized_status address),
  // "transcode" (a re-encoding under /transcode/.../<JWT>/, the original chunks beside it under
  // /non_transcode/), "transcodeOnly" (the same, the originals answering 404), "prefixed"
  // (playlist names start with "tw_"); "" for the plain form.
  std::string addressForm;
};

// A user that UserByScreenName knows (screen names compare case-blind). Every Space's creator
// is one too.
struct FakeUser {
  std::string screenName;
  std::string restId;
};

// One live chat connection as the fake chat service saw it.
struct ChatConnection {
  std::string spaceId;
  std::string path;                   // the upgrade's target
  std::vector<std::string> received;  // data frames from the client, in order
  bool framesAccepted = false;        // the client's first frames were the expected ones
  bool pongMatched = false;           // the client answered the ping with its payload
  int closeAnswer = 0;                // the code of the client's close frame, 0 for none
  bool ended = false;                 // the connection is over
};

struct LoggedRequest {
  std::string method;
  std::string target;                                        // path + query as received
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  double receivedAt = 0;  // Unix time in seconds, with the fraction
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
  // Fault injection: this share of chunk requests fail (reset, 500, 503 or a 404 page, drawn from
  // `faultSeed`, the sequence and the attempt), never more than maxFailuresPerChunk times per
  // chunk.
  double chunkFailureShare = 0;
  unsigned faultSeed = 1;
  int maxFailuresPerChunk = 2;
  double stallSeconds = 5;            // FailMode::Stall
  double trickleBytesPerSecond = 50;  // FailMode::Trickle
  bool plainHttpListener = false;     // also serve the same answers over plain HTTP (plainHttpHost)

  // Sign-in and Space search (API v2).
  bool tokenRefusesHeaderAuth = false;  // the token endpoint refuses Basic authentication
  std::string tokenError;               // non-empty: the token endpoint answers 400 with it
  bool tokenFormEncoded = false;        // token answers as a form body instead of JSON
  std::string searchForm = "list";      // "list": {"data":[...]}; "audioSpaces": the older form
  std::string presetAccessToken;        // non-empty: the search accepts it besides issued tokens

  // Hostile answers: text added to every guest token and access token handed out, and a token
  // endpoint that answers this status (301, 302, 307, 308; 0 for none) and itself under the name
  // 127.0.0.1 (another host to a client).
  std::string guestTokenSuffix;
  std::string accessTokenSuffix;
  int tokenRedirectStatus = 0;

  // Watching: users besides the Spaces' creators, and `generatedUsers` more named host1, host2,
  // ... with ids 5000001, 5000002, ...
  std::vector<FakeUser> users;
  int generatedUsers = 0;
  // avatar_content's rate limit: this many calls per window (0: no limit, and 1,000,000 is
  // announced); the window starts with the first call. The calls counted from 1 in
  // `tooManyRequestsAt` answer 429 with a reset `tooManyResetSeconds` ahead.
  int liveCallsPerWindow = 0;
  double rateWindowSeconds = 900;
  std::vector<int> tooManyRequestsAt;
  double tooManyResetSeconds = 2;

  // The service moved its GraphQL queries. The operations named here ("AudioSpaceById",
  // "UserByScreenName") answer the program's built-in query ids as out of date, by
  // `staleAnswer`: "notFound" (404 with an empty body) or "unspecified" (400, "Query:
  // Unspecified"); they answer movedQueryId(name), which their web client names now. A GraphQL
  // request that lacks one of `requiredSwitches` is answered 400 with code 336 naming it; the web
  // client lists them with every operation, and its page gives them the value true.
  std::vector<std::string> movedOperations;
  std::string staleAnswer = "notFound";
  std::vector<std::string> requiredSwitches;
  // GET / on the web host is the web page, which loads the main script from the static host
  // (FakeService::staticHost()): one minified line of this many bytes.
  std::int64_t webClientScriptBytes = 3 * 1024 * 1024;
};

// The query id that the web client names for `operation` once the service moved it.
std::string movedQueryId(std::string_view operation);

class FakeService {
 public:
  // Starts listening on 127.0.0.1 (name "localhost") on a random port. Throws on failure.
  explicit FakeService(Options options = {});
  ~FakeService();  // stops serving and joins its threads
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::string host() const;  // "localhost:PORT"
  // "127.0.0.1:PORT": the same server under the name the web client's scripts are served from,
  // another host to a client (no credentials go there).
  std::string staticHost() const;
  // "127.0.0.1:PORT" of the plain HTTP listener (Options::plainHttpListener); the same answers
  // and the same request log, for tests of what must never go over http. Throws without it.
  std::string plainHttpHost() const;
  std::string caFile() const;        // PEM file of the throwaway CA
  void addSpace(SpaceScript space);  // throws std::invalid_argument on a duplicate id or key
  // The next `times` requests of that chunk fail the given way. Note that libcurl silently
  // retries once when a reused connection drops before any answer (Reset), so one transfer on a
  // kept-alive connection may use up two failures.
  void failSegment(std::string_view spaceId, int sequence, FailMode mode, int times);
  // Every answer with that chunk comes `seconds` later than the others.
  void delaySegment(std::string_view spaceId, int sequence, double seconds);
  std::size_t connectionsAccepted() const;      // TCP connections opened to the service so far
  std::vector<LoggedRequest> requests() const;  // every request so far, in order
  std::vector<LoggedRequest> requestsTo(std::string_view pathPrefix) const;
  std::string chunkBytes(std::string_view spaceId, int sequence) const;  // ID3 tag included
  // The bytes of a chunk after its leading ID3 tag (and the stray bytes before it): what a
  // recording holds of it.
  std::string chunkAudio(std::string_view spaceId, int sequence) const;
  std::string chunkUri(std::string_view spaceId, int sequence) const;  // as playlists list it
  // Live chat connections so far (declined upgrades included), in the order they were made.
  std::vector<ChatConnection> chatConnections() const;
  // Waits until `count` live chat connections have ended; false when `limit` passes first.
  bool waitForChatConnectionsEnded(std::size_t count, double limitSeconds) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fake
