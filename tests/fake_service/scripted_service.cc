/*
 * Answers the requests of a scripted audio Space service from memory. answer() holds mutex_ for
 * the whole request and picks a handler by path, method and sometimes the Host header. The
 * handlers get a Space's state from momentOf(), which turns elapsed time into a SpaceMoment, so
 * one clock decides what the lookup, the playlists and the chunks show. addSpace(), failSegment()
 * and delaySegment() fill the maps that chunk() consults for failures and delays. The public chunk
 * methods build their results from the same parts as the chunks served.
 */
#include "fake_service/scripted_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "fake_service/service_2026.h"
#include "fake_service/service_answers.h"
#include "fake_service/web_client.h"

namespace fake {
namespace {

// The query ids the program has built in: the service as it was before it moved.
constexpr std::string_view kGuestLookupId = "ADBlrXqa3wfPRFTBJSvBKa";
// As long as the Space lookup has not moved, the id in the address decides the credentials:
// graphQL() asks for cookies with this one and for a guest token with the other lookup id.
constexpr std::string_view kCookieLookupId = "pLVgDTk_uXNGazW9stT6GS";
constexpr std::string_view kUserLookupId = "xmU6X_CKVnQ5lSrCbAmJsg";
constexpr std::string_view kAudioSpaceById = "AudioSpaceById";
constexpr std::string_view kUserByScreenName = "UserByScreenName";
constexpr std::string_view kStreamStatusPrefix = "/1.1/live_video_stream/status/";
constexpr std::string_view kMediaPrefix = "/media/";
constexpr std::string_view kProfileImagePrefix = "/profile_images/";
constexpr std::string_view kTranscodingPrefix = "/Transcoding/v1/hls/";
constexpr std::string_view kGraphQLPrefix = "/i/api/graphql/";
constexpr std::string_view kLiveSpacesPath = "/i/api/fleets/v1/avatar_content";
constexpr int kAnnouncedLiveCallLimit = 1000000;  // no limit to speak of

constexpr char kJson[] = "application/json; charset=utf-8";

HttpAnswer json(int status, std::string body) { return {status, kJson, std::move(body)}; }

HttpAnswer pageNotFound() {
  return json(404, errorsAnswer(34, "Sorry, that page does not exist."));
}

HttpAnswer htmlPage(int status, std::string_view title) {
  return {status, "text/html; charset=utf-8",
          fmt::format("<!DOCTYPE html>\n<html><head><title>{0}</title></head>"
                      "<body><h1>{0}</h1></body></html>\n",
                      title)};
}

// Turns %XX into its byte and copies a malformed escape as it stands: "%41b" gives "Ab", while
// "%4" and "%zz" stay unchanged. A plus sign is not touched here; queryValue() deals with it
// beforehand.
std::string percentDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      decoded.push_back(static_cast<char>(value));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Finds the first cookie of that name in a Cookie header. Pieces without an equals sign are
// skipped, and the split is at the first one, so "a=1; ct0=x=y" gives "x=y" for ct0.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view piece = trim(header.substr(0, end));
    // For the last piece, end is npos; emptying header is what ends the loop.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos && trim(piece.substr(0, equals)) == name) {
      return std::string(trim(piece.substr(equals + 1)));
    }
  }
  return std::nullopt;
}

// "Bearer " is 7 characters long, so the size test demands at least one character of token. Which
// token it is does not matter here.
bool hasBearer(const LoggedRequest& request) {
  std::optional<std::string> authorization = request.header("Authorization");
  return authorization && authorization->size() > 7 && authorization->starts_with("Bearer ");
}

HttpAnswer badAuthentication() { return json(400, errorsAnswer(215, "Bad Authentication data.")); }

std::string newGuestToken() {
  // One generator per thread, so drawing a number needs no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // Gives 19 digits whatever the draw: a remainder of 42 is padded to 18 digits, so the token is a
  // 1, sixteen zeros and 42.
  return fmt::format("1{:018}", random() % 1000000000000000000ULL);
}

// "chunk_<timestamp>_<sequence>_a.<extension>" gives the sequence.
std::optional<int> chunkSequence(std::string_view name) {
  // The search starts at 6 to pass over the underscore of "chunk_" itself. In "chunk_700_12_a.aac"
  // it stops at 9, and from_chars() then reads 12 and halts at the next underscore. The timestamp
  // and the ending are not checked here; chunk() does that by rebuilding the whole name.
  const std::size_t timestampEnd = name.find('_', 6);
  if (!name.starts_with("chunk_") || timestampEnd == std::string_view::npos) return std::nullopt;
  const char* first = name.data() + timestampEnd + 1;
  int sequence = 0;
  auto [end, error] = std::from_chars(first, name.data() + name.size(), sequence);
  if (error != std::errc() || sequence < 0) return std::nullopt;
  return sequence;
}

// The keys of userIds_ are in this form, so a name must pass through here before it is looked up
// there.
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Wall-clock time, because the x-rate-limit-reset header carries Unix seconds.
double unixNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The decoded value of the query parameter `name`, or nothing.
std::optional<std::string> queryValue(std::string_view target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      std::string value(pair.substr(equals + 1));
      // Plus signs become spaces before the escapes are decoded, so an escaped plus survives:
      // "a+b%2Bc" gives "a b+c".
      std::ranges::replace(value, '+', ' ');
      return percentDecode(value);
    }
  }
  return std::nullopt;
}

}  // namespace

// Matches the name exactly. addSpace() passes a script's damage field through here, so an unknown
// name fails when the Space is added and not when its chunk is fetched.
FailMode failModeNamed(std::string_view name) {
  constexpr std::pair<std::string_view, FailMode> kNames[] = {
      {"reset", FailMode::Reset},
      {"notFoundHtml", FailMode::NotFoundHtml},
      {"htmlPage200", FailMode::HtmlPage200},
      {"unavailable503", FailMode::Unavailable503},
      {"serverError500", FailMode::ServerError500},
      {"stall", FailMode::Stall},
      {"trickle", FailMode::Trickle},
      {"tagPastEnd", FailMode::TagPastEnd},
      {"adtsSyncThenZeros", FailMode::AdtsSyncThenZeros},
      {"tagThenHtml", FailMode::TagThenHtml},
      {"gatewayTimeoutText", FailMode::GatewayTimeoutText},
  };
  for (const auto& [known, mode] : kNames) {
    if (known == name) return mode;
  }
  throw std::invalid_argument("fake service: no fail mode \"" + std::string(name) + "\"");
}

std::string damagedChunkBytes(FailMode mode) {
  switch (mode) {
    case FailMode::AdtsSyncThenZeros:
      // The two bytes begin like an ADTS header, but the 4000 zeros after them hold no frame.
      return std::string("\xff\xf1", 2) + std::string(4000, '\0');
    case FailMode::TagThenHtml:
      // The length of 10 is given because the literal contains zero bytes, at which the string
      // would otherwise end. It is a complete ID3v2.4 header announcing an empty tag; the text
      // after it starts with ID3 again but goes on as HTML.
      return std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) +
             "ID3<!DOCTYPE html><html><body>Something went wrong</body></html>\n";
    case FailMode::GatewayTimeoutText:
      return "Gateway Timeout: the upstream server did not answer in time\n";
    default:
      throw std::invalid_argument("fake service: not a damaged chunk");
  }
}

// Builds the answers that replace the chunk altogether. chunk() deals with Stall, Trickle and
// TagPastEnd itself, so it does not reach the final return.
HttpAnswer ScriptedService::failedChunk(FailMode mode) const {
  switch (mode) {
    case FailMode::Reset:
      return {.reset = true};
    case FailMode::NotFoundHtml:
      return htmlPage(404, "404 Not Found");
    case FailMode::HtmlPage200:
      return htmlPage(200, "Please sign in");
    case FailMode::Unavailable503:
      return {503, "text/plain; charset=utf-8", "Service Unavailable\n"};
    case FailMode::ServerError500:
      return htmlPage(500, "500 Internal Server Error");
    case FailMode::AdtsSyncThenZeros:
    case FailMode::TagThenHtml:
    case FailMode::GatewayTimeoutText:
      return {200, "audio/aac", damagedChunkBytes(mode)};
    case FailMode::Stall:
    case FailMode::Trickle:
    case FailMode::TagPastEnd:
      break;  // answered with the chunk itself, late or slowly
  }
  return {.reset = true};
}

// The same seed gives the same failures whatever order the requests come in: the draw depends
// only on the chunk and how often it was asked for.
std::optional<FailMode> ScriptedService::randomFailure(Space& space, int sequence) {
  // Counted even when random failures are switched off. The count before the increment is used, so
  // the first request is attempt 0; with maxFailuresPerChunk at 2, attempts 0 and 1 may fail and
  // the third request gets no random failure.
  const int attempt = space.chunkRequests[sequence]++;
  if (options_.chunkFailureShare <= 0 || attempt >= options_.maxFailuresPerChunk) {
    return std::nullopt;
  }
  std::seed_seq seed{options_.faultSeed, static_cast<unsigned>(sequence),
                     static_cast<unsigned>(attempt),
                     static_cast<unsigned>(std::hash<std::string>{}(space.script.id))};
  std::mt19937 random(seed);
  // The draw lies in [0, 1), so a share of 0.25 fails about a quarter of the attempts, and a share
  // of 1 fails each attempt below the limit.
  if (std::uniform_real_distribution<double>(0, 1)(random) >= options_.chunkFailureShare) {
    return std::nullopt;
  }
  constexpr FailMode kModes[] = {FailMode::Reset, FailMode::ServerError500,
                                 FailMode::Unavailable503, FailMode::NotFoundHtml};
  return kModes[std::uniform_int_distribution<int>(0, 3)(random)];
}

ScriptedService::ScriptedService(Options options, std::string host)
    : options_(std::move(options)),
      host_(std::move(host)),
      staticHost_("127.0.0.1" + host_.substr(host_.rfind(':'))),
      media_(mediaPool(options_.chunkSeconds, options_.chunkPool)) {
  // Later assignments replace earlier ones, so a generated user such as host1, with id 5000001,
  // overrides a listed user of that name.
  for (const FakeUser& user : options_.users) userIds_[lowerCase(user.screenName)] = user.restId;
  for (int i = 1; i <= options_.generatedUsers; ++i) {
    userIds_["host" + std::to_string(i)] = std::to_string(5000000 + i);
  }
}

// A script refused for its interval, id, media key, chunk form or damage name leaves the service
// unchanged, because these checks come before the first entry is stored. Keep new checks above
// that point too.
void ScriptedService::addSpace(SpaceScript script) {
  if (script.liveSegments > 0 && script.segmentInterval <= 0) {
    throw std::invalid_argument("fake service: a live Space needs segmentInterval > 0");
  }
  std::lock_guard lock(mutex_);
  for (const auto& [id, space] : spaces_) {
    if (id == script.id) throw std::invalid_argument("fake service: duplicate Space " + id);
    // Several Spaces may have an empty media key, as streamStatus() does not match an empty one.
    // Other keys must be unique, because that handler finds the Space by key alone.
    if (!script.mediaKey.empty() && space.script.mediaKey == script.mediaKey) {
      throw std::invalid_argument("fake service: Spaces " + id + " and " + script.id +
                                  " share the media key " + script.mediaKey);
    }
  }
  constexpr std::string_view kChunkForms[] = {"", "v23Tag", "paddingAfterTag", "id3Junk"};
  if (std::ranges::find(kChunkForms, script.chunkForm) == std::end(kChunkForms)) {
    throw std::invalid_argument("fake service: no chunk form \"" + script.chunkForm + "\"");
  }
  // A negative damagedChunk means none. With damagedTimes at 0 or below, the count is the largest
  // int, so in practice the chunk stays damaged.
  if (script.damagedChunk >= 0) {
    failures_[{script.id, script.damagedChunk}] =
        Failure{failModeNamed(script.damage),
                script.damagedTimes > 0 ? script.damagedTimes : std::numeric_limits<int>::max()};
  }
  // Copied now because the script, with its id, is moved into the map at the end.
  std::string id = script.id;
  // emplace() does not overwrite, so a user known from the options or from an earlier Space keeps
  // that id.
  userIds_.emplace(lowerCase(script.screenName), script.restId);
  std::optional<Clock::time_point> clockStart;
  // With startsAt at 5 the Space's clock starts 5 seconds after started_, whether or not anyone
  // asks. A negative value leaves the clock unset, and momentOf() starts it at the first request
  // that needs it.
  if (script.startsAt >= 0) {
    clockStart = started_ + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(script.startsAt));
  }
  if (script.firstChunkLateSeconds > 0) delays_[{id, 0}] = script.firstChunkLateSeconds;
  // Made for the first Space with video and shared by later ones, since chunk length and pool size
  // come from the options and are the same for all.
  if (script.video && !video_) {
    std::vector<std::pair<int, int>> sizes;
    for (const VideoRendition& rendition : videoRenditions()) {
      sizes.emplace_back(rendition.width, rendition.height);
    }
    video_ = videoPool(options_.chunkSeconds, options_.chunkPool, sizes);
  }
  spaces_.emplace(std::move(id), Space{.script = std::move(script), .clockStart = clockStart});
}

// Replaces any failure already set for this chunk. chunk() counts times down with each request
// that reaches it, so a value of 2 spoils two answers and the third is normal; 0 cancels an
// earlier setting.
void ScriptedService::failSegment(std::string_view spaceId, int sequence, FailMode mode,
                                  int times) {
  std::lock_guard lock(mutex_);
  failures_[{std::string(spaceId), sequence}] = Failure{mode, times};
}

// Unlike a failure, a delay is not used up: it holds for each later request for the chunk.
void ScriptedService::delaySegment(std::string_view spaceId, int sequence, double seconds) {
  std::lock_guard lock(mutex_);
  delays_[{std::string(spaceId), sequence}] = seconds;
}

// Gives the bytes before encryptedChunk() is applied. An unknown Space throws std::out_of_range
// from knownSpace().
std::string ScriptedService::chunkBytes(std::string_view spaceId, int sequence) const {
  std::lock_guard lock(mutex_);
  return chunkBytesLocked(knownSpace(spaceId), sequence);
}

// Leaves out what stands before the audio, namely stray bytes, junk and the leading tag. A tag
// inserted between frames is still included.
std::string ScriptedService::chunkAudio(std::string_view spaceId, int sequence) const {
  std::lock_guard lock(mutex_);
  return chunkPartsLocked(knownSpace(spaceId), sequence).second;
}

// Only the chunk's name, without the address or folder it is served under.
std::string ScriptedService::chunkUri(std::string_view spaceId, int sequence) const {
  std::lock_guard lock(mutex_);
  return chunkName(knownSpace(spaceId).script, sequence, options_.chunkSeconds);
}

HttpAnswer ScriptedService::answer(const LoggedRequest& request) {
  const std::string_view target = request.target;
  const std::string_view path = target.substr(0, target.find('?'));
  // Held until the answer is complete, which also serialises the calls to oauth_ as it requires.
  // Handlers therefore use the Locked methods; the public chunkBytes() would take the mutex again.
  std::lock_guard lock(mutex_);
  if (OAuthService::handles(path)) return oauth_.answer(request, path, searchableSpaces());
  // Handled before the split by method, because the Space lookup is a POST and the user lookup a
  // GET.
  if (path.starts_with(kGraphQLPrefix)) return graphQL(request, path.substr(kGraphQLPrefix.size()));
  if (request.method == "POST") {
    if (path == "/1.1/guest/activate.json") return activateGuest(request);
  } else if (request.method == "GET") {
    if (path == "/redirect") return redirect(target);
    if (path == "/" && request.header("Host") == host_) return webPage();
    // The page and its script answer under different Host names; asking for either under the
    // other's name ends in the 404 below.
    if (path == kWebClientScriptPath && request.header("Host") == staticHost_) {
      return webScript();
    }
    if (path == kLiveSpacesPath) return liveSpaces(request);
    if (path.starts_with(kStreamStatusPrefix)) {
      return streamStatus(request, path.substr(kStreamStatusPrefix.size()));
    }
    // The first slash after the prefix separates the Space id from the rest, so "/media/s1/a/b.ts"
    // gives "s1" and "a/b.ts", and the name may hold folders.
    for (std::string_view prefix : {kMediaPrefix, kProfileImagePrefix, kTranscodingPrefix}) {
      if (!path.starts_with(prefix)) continue;
      const std::string_view rest = path.substr(prefix.size());
      const std::size_t slash = rest.find('/');
      // An address with an id but no name falls through to the 404.
      if (slash == std::string_view::npos) break;
      const std::string_view id = rest.substr(0, slash), name = rest.substr(slash + 1);
      if (prefix == kTranscodingPrefix) return transcoding(id, name);
      return prefix == kMediaPrefix ? media(id, name) : profileImage(id, name);
    }
  }
  return pageNotFound();
}

HttpAnswer ScriptedService::redirect(std::string_view target) {
  constexpr std::string_view kTo = "?to=";
  const std::size_t at = target.find(kTo);
  if (at == std::string_view::npos) return pageNotFound();
  // Everything after "?to=" is the destination, including any further ampersands.
  return {.status = 302, .headers = {{"Location", percentDecode(target.substr(at + kTo.size()))}}};
}

// The id an operation answers to once it is listed in movedOperations. graphQL() and
// webClientOperations() both take it from here, so the id announced in the script is the one that
// works.
std::string movedQueryId(std::string_view operation) {
  if (operation == kAudioSpaceById) return "gPHJk2_3c9RXmMNfXUnBqw";
  if (operation == kUserByScreenName) return "qW5Lx1RTyeM4-n8rJfGaKA";
  return "";
}

bool ScriptedService::moved(std::string_view operation) const {
  return std::ranges::find(options_.movedOperations, operation) != options_.movedOperations.end();
}

// "<id>/<operation>": the operation's current id is answered, an id it had before says it is
// out of date, any other is unknown.
HttpAnswer ScriptedService::graphQL(const LoggedRequest& request, std::string_view idAndName) {
  const std::size_t slash = idAndName.find('/');
  if (slash == std::string_view::npos) return pageNotFound();
  const std::string_view id = idAndName.substr(0, slash), operation = idAndName.substr(slash + 1);
  const bool spaceLookup = operation == kAudioSpaceById && request.method == "POST";
  const bool userLookup = operation == kUserByScreenName && request.method == "GET";
  // Each operation goes with one method; a known operation under the wrong method is answered like
  // an unknown one.
  if (!spaceLookup && !userLookup) return pageNotFound();
  const bool builtIn =
      spaceLookup ? id == kGuestLookupId || id == kCookieLookupId : id == kUserLookupId;
  // Tested before the general id check so that the answer for an outdated id can be chosen:
  // staleAnswer "unspecified" gives a 400 with a message, any other value a bare 404.
  if (moved(operation) && builtIn) {
    if (options_.staleAnswer == "unspecified") {
      return json(400, R"({"errors":[{"message":"Query: Unspecified"}]})");
    }
    return {404, "", ""};
  }
  // What passes is a built-in id of an operation that has not moved, or the new id of one that
  // has. The new id is refused as long as the operation is not marked as moved.
  if (!builtIn && (!moved(operation) || id != movedQueryId(operation))) return {404, "", ""};

  nlohmann::json features;
  if (spaceLookup) {
    // The POST carries its features in the body, the GET in its query. Parsing without exceptions
    // lets bad or absent JSON end up as a value that is not an object, and then each required
    // switch counts as missing.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains("features")) features = body["features"];
  } else {
    features =
        nlohmann::json::parse(queryValue(request.target, "features").value_or(""), nullptr, false);
  }
  std::vector<std::string> missing;
  for (const std::string& name : options_.requiredSwitches) {
    // A switch set to false is accepted; only an absent or null one is reported.
    if (!features.is_object() || !features.contains(name) || features[name].is_null()) {
      missing.push_back(name);
    }
  }
  // The names are gathered first, so one answer lists all that are missing.
  if (!missing.empty()) {
    return json(400, errorsAnswer(336, fmt::format("The following features cannot be null: {}",
                                                   fmt::join(missing, ", "))));
  }
  if (userLookup) return userByScreenName(request);
  // Once moved, one id serves both: whom the request speaks for shows in its headers.
  const bool cookieMode = builtIn ? id == kCookieLookupId : !request.header("X-Guest-Token");
  return lookup(request, cookieMode);
}

// Lists each operation under the id that graphQL() accepts at present, so a client whose built-in
// id went stale can find the new one in the script. The required switches are named along with it.
std::vector<WebClientOperation> ScriptedService::webClientOperations() const {
  std::vector<std::string> switches = {"responsive_web_graphql_timeline_navigation_enabled",
                                       "spaces_2022_h2_clipping"};
  switches.insert(switches.end(), options_.requiredSwitches.begin(),
                  options_.requiredSwitches.end());
  std::vector<WebClientOperation> operations;
  for (auto [name, builtInId] :
       {std::pair{kAudioSpaceById, kGuestLookupId}, std::pair{kUserByScreenName, kUserLookupId}}) {
    operations.push_back(
        {std::string(name), moved(name) ? movedQueryId(name) : std::string(builtInId), switches});
  }
  return operations;
}

HttpAnswer ScriptedService::webPage() const {
  std::vector<std::pair<std::string, bool>> values = {
      {"responsive_web_graphql_timeline_navigation_enabled", true},
      {"spaces_2022_h2_clipping", true}};
  // Each required switch gets a value on the page, so a client that copies the values into its
  // features satisfies the check in graphQL().
  for (const std::string& name : options_.requiredSwitches) values.emplace_back(name, true);
  return {200, "text/html; charset=utf-8", webClientPage(staticHost_, values)};
}

HttpAnswer ScriptedService::webScript() {
  // Built at the first request and kept, so later requests get the same text without the cost of
  // making it again.
  if (!webClientScript_) {
    webClientScript_ = webClientScript(webClientOperations(),
                                       static_cast<std::size_t>(options_.webClientScriptBytes));
  }
  return {200, "application/javascript; charset=utf-8", *webClientScript_};
}

// Accepts either a guest token or cookies. The name must be known to userIds_; Spaces are then
// searched only for a script that asks for a special form of the answer, and otherwise a plain
// user object is returned.
HttpAnswer ScriptedService::userByScreenName(const LoggedRequest& request) {
  if (!hasBearer(request)) return badAuthentication();
  if (!guestTokenValid(request) && !cookiesValid(request)) {
    return json(403, errorsAnswer(239, "Bad guest token."));
  }
  const auto variables =
      nlohmann::json::parse(queryValue(request.target, "variables").value_or(""), nullptr, false);
  if (!variables.is_object() || !variables.contains("screen_name") ||
      !variables["screen_name"].is_string()) {
    return json(400, errorsAnswer(214, "Bad request: variables.screen_name is missing"));
  }
  const std::string name = variables["screen_name"].get<std::string>();
  auto found = userIds_.find(lowerCase(name));
  // An unknown user is a successful answer with empty data, not an error status.
  if (found == userIds_.end()) return json(200, R"({"data":{}})");
  for (const auto& [id, space] : spaces_) {
    const SpaceScript& script = space.script;
    // A Space of another user, or one with neither users2026 nor errorBesideData set, does not
    // shape this answer.
    if (lowerCase(script.screenName) != lowerCase(name) ||
        (!script.users2026 && script.errorBesideData.empty())) {
      continue;
    }
    nlohmann::ordered_json answer = {{"data", {{"user", {{"result", userObject(script, host_)}}}}}};
    if (!script.errorBesideData.empty()) {
      answer["errors"] = errorsBesideData(script.errorBesideData);
    }
    return json(200, answer.dump());
  }
  // The screen name is echoed as the request spelled it, although the match ignores case.
  return json(200, nlohmann::json{{"data",
                                   {{"user",
                                     {{"result",
                                       {{"__typename", "User"},
                                        {"rest_id", found->second},
                                        {"legacy", {{"screen_name", name}}}}}}}}}}
                       .dump());
}

std::vector<std::pair<std::string, std::string>> ScriptedService::rateLimitHeaders(
    double resetAt) const {
  const int limit =
      options_.liveCallsPerWindow > 0 ? options_.liveCallsPerWindow : kAnnouncedLiveCallLimit;
  // The order matters, because liveSpaces() overwrites the second entry by its index. Remaining
  // stops at 0 when calls exceed the limit, and the reset time is rounded up, so 100.2 is
  // announced as 101 and not as a moment too early.
  return {{"x-rate-limit-limit", std::to_string(limit)},
          {"x-rate-limit-remaining", std::to_string(std::max(0, limit - windowCalls_))},
          {"x-rate-limit-reset", std::to_string(static_cast<long long>(std::ceil(resetAt)))}};
}

HttpAnswer ScriptedService::liveSpaces(const LoggedRequest& request) {
  if (!hasBearer(request)) return badAuthentication();
  if (!cookiesValid(request)) return json(401, errorsAnswer(32, "Could not authenticate you"));
  const double now = unixNow();
  // A window opens with the first accepted request after the previous one ended, not on a fixed
  // grid.
  if (now >= windowEndsAt_) {
    windowEndsAt_ = now + options_.rateWindowSeconds;
    windowCalls_ = 0;
  }
  // Two counters: windowCalls_ starts again with each window, while liveCalls_ runs on and gives
  // the numbers used in tooManyRequestsAt, where 1 is the first call. Requests refused for their
  // credentials count in neither.
  ++windowCalls_;
  const int call = ++liveCalls_;
  if (std::ranges::find(options_.tooManyRequestsAt, call) != options_.tooManyRequestsAt.end()) {
    HttpAnswer answer = json(429, errorsAnswer(88, "Rate limit exceeded"));
    answer.headers = rateLimitHeaders(now + options_.tooManyResetSeconds);
    // The window may still have calls left, so the count is forced to 0 to agree with the 429.
    answer.headers[1].second = "0";
    return answer;
  }
  // With a limit of 3, the fourth call in a window is refused. Refused calls are counted as well,
  // but they do not extend the window.
  if (options_.liveCallsPerWindow > 0 && windowCalls_ > options_.liveCallsPerWindow) {
    HttpAnswer answer = json(429, errorsAnswer(88, "Rate limit exceeded"));
    answer.headers = rateLimitHeaders(windowEndsAt_);
    return answer;
  }

  std::set<std::string, std::less<>> asked;
  const std::string idList = queryValue(request.target, "user_ids").value_or("");
  // rest points into idList, which must therefore stay alive through the loop. The set drops ids
  // asked for twice.
  for (std::string_view rest = idList; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    asked.emplace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  nlohmann::json users = nlohmann::json::object();
  // Each id asked for gets an entry, so a user without a live Space is present with empty spaces.
  for (const std::string& id : asked) users[id] = {{"spaces", nlohmann::json::object()}};
  for (auto& [id, space] : spaces_) {
    // Spaces without a startsAt are skipped before momentOf() is called, because that call would
    // start their clocks.
    if (space.script.startsAt < 0 || !asked.contains(space.script.restId)) continue;
    if (!momentOf(space).live) continue;
    users[space.script.restId]["spaces"] = {
        {"live_content", {{"audiospace", {{"broadcast_id", id}, {"title", space.script.title}}}}}};
  }
  HttpAnswer answer =
      json(200, nlohmann::json{{"users", users}, {"refresh_delay_secs", 30}}.dump());
  answer.headers = rateLimitHeaders(windowEndsAt_);
  return answer;
}

HttpAnswer ScriptedService::activateGuest(const LoggedRequest& request) {
  if (!hasBearer(request)) return badAuthentication();
  // The suffix is part of the token stored, so the client must send it back whole for
  // guestTokenValid() to find it.
  std::string token = newGuestToken() + options_.guestTokenSuffix;
  guestTokens_.insert(token);
  return json(200, nlohmann::json{{"guest_token", token}}.dump());
}

// Credentials come first, then the id in the body, then the script's special answers in a fixed
// order: a raw body wins over the HTML page, which wins over the empty lookups.
HttpAnswer ScriptedService::lookup(const LoggedRequest& request, bool cookieMode) {
  if (!hasBearer(request)) return badAuthentication();
  if (cookieMode && !cookiesValid(request)) {
    return json(403, errorsAnswer(32, "Could not authenticate you"));
  }
  if (!cookieMode && !guestTokenValid(request)) {
    return json(403, errorsAnswer(239, "Bad guest token."));
  }

  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  const nlohmann::json* id = nullptr;
  if (body.is_object() && body.contains("variables") && body["variables"].is_object()) {
    auto found = body["variables"].find("id");
    if (found != body["variables"].end() && found->is_string()) id = &*found;
  }
  if (!id) return json(400, errorsAnswer(214, "Bad request: variables.id is missing"));

  Space* space = findSpace(id->get<std::string>());
  if (!space) return json(200, R"({"data":{}})");
  // Also starts the clock of a Space that waits for its first request, even if this lookup is then
  // answered with an empty or raw body.
  const SpaceMoment moment = momentOf(*space);
  const SpaceScript& script = space->script;
  // Raised before the comparisons below, so the first lookup is number 1: emptyLookupsFirst at 2
  // leaves lookups 1 and 2 empty, and the third gets the real answer.
  ++space->lookups;
  if (!script.rawLookupBody.empty()) {
    std::string raw = script.rawLookupBody;
    // 6 is the length of "{host}", and each occurrence is replaced.
    for (auto at = raw.find("{host}"); at != std::string::npos; at = raw.find("{host}", at)) {
      raw.replace(at, 6, host_);
    }
    // The content type follows the body: text that begins with "<" is sent as HTML, the rest as
    // JSON.
    const bool html = raw.starts_with("<");
    return {script.lookupStatus, html ? "text/html; charset=utf-8" : kJson, std::move(raw)};
  }
  if (space->lookups == script.htmlLookupAt) return htmlPage(503, "Over capacity");
  if (space->lookups <= script.emptyLookupsFirst) {
    return json(script.lookupStatus, R"({"data":{"audioSpace":{}}})");
  }
  return json(script.lookupStatus, lookupAnswer(script, moment, host_));
}

HttpAnswer ScriptedService::streamStatus(const LoggedRequest& request,
                                         std::string_view escapedMediaKey) {
  if (!hasBearer(request)) return badAuthentication();
  // The presence of a guest header decides which credentials are checked, so a bad guest token is
  // refused even when the cookies are good.
  const bool authenticated =
      request.header("X-Guest-Token") ? guestTokenValid(request) : cookiesValid(request);
  if (!authenticated) return json(403, errorsAnswer(239, "Bad guest token."));

  const std::string mediaKey = percentDecode(escapedMediaKey);
  Space* space = nullptr;
  for (auto& [id, candidate] : spaces_) {
    if (!mediaKey.empty() && candidate.script.mediaKey == mediaKey) space = &candidate;
  }
  if (!space) return pageNotFound();

  const SpaceMoment moment = momentOf(*space);
  const bool video = space->script.video;
  std::string playlist;
  // When the Space is neither live nor has its replay published, the name stays empty and
  // streamStatusAnswer() receives it that way.
  if (moment.live) {
    playlist = std::string(video ? kVideoLiveMasterName : kLivePlaylistName) + "?type=live";
  } else if (moment.replayPublished) {
    playlist = std::string(video ? kVideoReplayMasterName : kReplayPlaylistName) + "?type=replay";
  }
  // The master takes the place of a playlist that exists; it does not make one appear where there
  // is none.
  if (!playlist.empty() && space->script.masterPlaylist) playlist = kMasterPlaylistName;
  return json(200, streamStatusAnswer(space->script, host_, playlist));
}

// Under /Transcoding/v1/hls/<id>/: the whole-Space playlist of a live Space, and, for the
// re-encoded address forms, the re-encoding and its original chunks (the same media here).
HttpAnswer ScriptedService::transcoding(std::string_view spaceId, std::string_view path) {
  Space* space = findSpace(spaceId);
  if (!space) return pageNotFound();
  const SpaceScript& script = space->script;
  // Without a slash rfind() gives npos, and adding 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (auto key = keyAnswer(script, name)) return *key;  // beside the whole-Space playlist too
  const std::string_view form = script.addressForm;
  if (form != "transcode" && form != "transcodeOnly") return wholeSpacePlaylist(spaceId, path);
  if (path.starts_with(kOriginalFolder)) {
    // The form "transcodeOnly" hides the playlists of the original folder but still serves its
    // chunks.
    if (form == "transcodeOnly" && name.ends_with(".m3u8")) return pageNotFound();
    return media(spaceId, path.substr(std::string_view(kOriginalFolder).size()));
  }
  if (path.starts_with(kReEncodedFolder)) {
    return media(spaceId, path.substr(std::string_view(kReEncodedFolder).size()));
  }
  return wholeSpacePlaylist(spaceId, path);
}

// Tries the names from the special to the general: key, video masters, playlists, and at last
// chunk(), which answers 404 for what it does not know. Folder and playlist prefix are stripped on
// the way, so the later comparisons see bare names.
HttpAnswer ScriptedService::media(std::string_view spaceId, std::string_view name) {
  Space* space = findSpace(spaceId);
  if (!space) return pageNotFound();
  const SpaceScript& script = space->script;
  const SpaceMoment moment = momentOf(*space);
  constexpr char kPlaylistType[] = "application/vnd.apple.mpegurl";
  if (auto key = keyAnswer(script, name)) return *key;
  // A Space with video: its masters, and the folders of its renditions.
  std::optional<std::size_t> rendition;
  if (script.video) {
    if (name == kVideoReplayMasterName && moment.replayPublished) {
      return {200, kPlaylistType,
              videoMasterPlaylist(std::string(kReplayPlaylistName) + "?type=replay")};
    }
    if (name == kVideoLiveMasterName && moment.live) {
      return {200, kPlaylistType,
              videoMasterPlaylist(std::string(kLivePlaylistName) + "?type=live")};
    }
    for (std::size_t i = 0; i < videoRenditions().size(); ++i) {
      if (name.starts_with(videoRenditions()[i].folder)) rendition = i;
    }
    if (rendition) {
      // Past its folder a rendition uses the same playlist and chunk names as the audio; only the
      // index in rendition remembers which pool chunk() must take.
      name.remove_prefix(videoRenditions()[*rendition].folder.size());
    } else if (name.starts_with(kAudioOnlyFolder)) {
      name.remove_prefix(std::string_view(kAudioOnlyFolder).size());
    }
  }
  // Playlist names may carry the script's prefix: without it they are not served.
  const std::string prefix = playlistPrefix(script);
  if (name.ends_with(".m3u8")) {
    if (!name.starts_with(prefix)) return pageNotFound();
    name.remove_prefix(prefix.size());
  }

  // The counter is the last operand, so it moves only once the replay is published. With
  // replayNotFoundFirst at 2, the first two requests after that get a 404 and the third the
  // playlist.
  if (name == kReplayPlaylistName && moment.replayPublished &&
      ++space->replayRequests <= script.replayNotFoundFirst) {
    return pageNotFound();
  }
  if (name == kReplayPlaylistName && moment.replayPublished) {
    std::string playlist =
        mediaPlaylist(script, 0, moment.replayChunks, options_.chunkSeconds, true);
    if (script.replayMissingChunk >= 0) {
      const std::string missing =
          chunkName(script, script.replayMissingChunk, options_.chunkSeconds);
      // The listed name now starts with "gone_", which chunkSequence() rejects, so the client
      // finds the entry in the playlist but gets a 404 for it.
      if (auto at = playlist.find(missing); at != std::string::npos) playlist.insert(at, "gone_");
    }
    return {200, kPlaylistType, std::move(playlist)};
  }
  // Also served after the Space has ended. With 10 chunks available and 7 as the first listed, the
  // playlist holds 3 entries; the last argument is false only while the Space is live.
  if (name == kLivePlaylistName && script.liveSegments > 0) {
    return {200, kPlaylistType,
            mediaPlaylist(script, moment.firstListed, moment.availableChunks - moment.firstListed,
                          options_.chunkSeconds, !moment.live)};
  }
  // Stands before the plain master because both use the same name. Once the Space is no longer
  // live, the name falls to the branch below, if the script has masterPlaylist set.
  if (name == kMasterPlaylistName && script.wholeSpacePlaylist && moment.live) {
    if (wholeSpaceRefused(*space)) return pageNotFound();
    return {200, kPlaylistType,
            masterPlaylist(wholeSpacePlaylistPath(script, moment.snapshotNumber))};
  }
  if (name == kMasterPlaylistName && script.masterPlaylist) {
    std::string variant = moment.live ? std::string(kLivePlaylistName) + "?type=live"
                                      : std::string(kReplayPlaylistName) + "?type=replay";
    if (!script.masterVariant.empty()) {
      variant = script.masterVariant;
      if (auto at = variant.find("{host}"); at != std::string::npos) variant.replace(at, 6, host_);
    }
    return {200, kPlaylistType, masterPlaylist(variant)};
  }
  return chunk(*space, moment, name, rendition);
}

HttpAnswer ScriptedService::chunk(Space& space, const SpaceMoment& moment, std::string_view name,
                                  std::optional<std::size_t> rendition) {
  const std::optional<int> sequence = chunkSequence(name);
  // A chunk that is not yet available is a 404, as is a name with the right sequence but another
  // timestamp or ending, since the whole name is rebuilt and compared.
  if (!sequence || *sequence >= moment.availableChunks ||
      name != chunkName(space.script, *sequence, options_.chunkSeconds)) {
    return pageNotFound();
  }
  // Called for each valid chunk request, even if a scripted failure then overrides the result,
  // because it also keeps the request count.
  std::optional<FailMode> failure = randomFailure(space, *sequence);
  auto scripted = failures_.find(std::pair{space.script.id, *sequence});
  if (scripted != failures_.end() && scripted->second.remaining > 0) {
    --scripted->second.remaining;
    failure = scripted->second.mode;
  }
  if (failure == FailMode::TagPastEnd) {
    auto [lead, audio] = chunkPartsLocked(space, *sequence);
    // The search finds the tag behind any stray bytes, and the lower-case "id3" junk does not
    // match. In an ID3v2 header the four size bytes follow 6 bytes in and carry 7 bits each, so
    // four times 7f means 268435455 bytes.
    const std::size_t tag = lead.find("ID3");
    lead.replace(tag + 6, 4, "\x7f\x7f\x7f\x7f");  // the tag claims 256 MB
    return {200, "audio/aac", lead + audio};
  }
  // Stall and Trickle go on to the real chunk, whose delivery is slowed further down.
  if (failure && *failure != FailMode::Stall && *failure != FailMode::Trickle) {
    return failedChunk(*failure);
  }
  const bool mpegts = space.script.format == SegmentFormat::MpegTs;
  if (rendition) {
    // video_ is set here, because rendition has a value only for a Space with video, and
    // addSpace() made the pool when the first such Space was added.
    const std::vector<std::string>& pool = video_->renditions.at(*rendition);
    return {200, "video/mp2t", pool[static_cast<std::size_t>(*sequence) % pool.size()]};
  }
  HttpAnswer answer{200, mpegts ? "video/mp2t" : "audio/aac",
                    encryptedChunk(space.script, *sequence, chunkBytesLocked(space, *sequence))};
  if (failure == FailMode::Stall || *sequence == space.script.stalledChunk) {
    answer.stallSeconds = options_.stallSeconds;
  }
  if (failure == FailMode::Trickle) answer.trickleBytesPerSecond = options_.trickleBytesPerSecond;
  // A negative endlessChunksFrom switches this off; 0 would apply it from the first chunk.
  if (space.script.endlessChunksFrom >= 0 && *sequence >= space.script.endlessChunksFrom) {
    answer.endlessChunked = true;
  }
  if (auto delay = delays_.find(std::pair{space.script.id, *sequence}); delay != delays_.end()) {
    // Added and not assigned, so a chunk that stalls for 10 seconds and has a delay of 2 waits 12.
    answer.stallSeconds += delay->second;
  }
  return answer;
}

// "<anything>/audio-space/playlist_<digits>.m3u8" under the Space's transcoding directory: every
// chunk of the latest snapshot, named relative to the live playlist's directory, so a client
// that resolves them against this directory gets 404s.
HttpAnswer ScriptedService::wholeSpacePlaylist(std::string_view spaceId, std::string_view name) {
  // The digits in the name are not compared with anything, so an address from an earlier snapshot
  // also gets the newest list.
  Space* space = findSpace(spaceId);
  if (!space || !space->script.wholeSpacePlaylist || !name.ends_with(".m3u8") ||
      name.find("/audio-space/playlist_") == std::string_view::npos) {
    return pageNotFound();
  }
  const SpaceMoment moment = momentOf(*space);
  if (wholeSpaceRefused(*space)) return pageNotFound();
  return {200, "application/vnd.apple.mpegurl",
          mediaPlaylist(space->script, 0, moment.snapshotChunks, options_.chunkSeconds, true)};
}

// One counter serves both the master in media() and the playlist itself. With
// wholeSpaceNotFoundFirst at 1, a refused master request uses up the refusal and the next request
// for either succeeds.
bool ScriptedService::wholeSpaceRefused(Space& space) {
  return ++space.wholeSpaceRequests <= space.script.wholeSpaceNotFoundFirst;
}

HttpAnswer ScriptedService::profileImage(std::string_view spaceId, std::string_view name) {
  const Space* space = findSpace(spaceId);
  if (!space || !space->script.withProfileImage || name != "photo_400x400.jpg") {
    return {404, "text/plain; charset=utf-8", "Not Found\n"};
  }
  // A scripted body replaces the picture but keeps the image/jpeg type, so a client can be given a
  // picture that is none.
  if (!space->script.profileImageBody.empty()) {
    return {200, "image/jpeg", space->script.profileImageBody};
  }
  return {200, "image/jpeg", media_->jpeg};
}

std::vector<SearchableSpace> ScriptedService::searchableSpaces() const {
  std::vector<SearchableSpace> found;
  for (const auto& [id, space] : spaces_) {
    // Works out the time without momentOf(), so that a search does not start a clock still waiting
    // for its first request; such a Space is shown as it is at 0 seconds.
    const double elapsed =
        space.clockStart ? std::chrono::duration<double>(Clock::now() - *space.clockStart).count()
                         : 0;
    found.push_back({id, space.script.mediaKey, spaceAt(space.script, elapsed).state,
                     space.script.title, space.script.participantCount});
  }
  return found;
}

bool ScriptedService::guestTokenValid(const LoggedRequest& request) const {
  std::optional<std::string> token = request.header("X-Guest-Token");
  return token && guestTokens_.contains(*token);
}

bool ScriptedService::cookiesValid(const LoggedRequest& request) const {
  std::optional<std::string> cookies = request.header("Cookie");
  std::optional<std::string> csrf = request.header("x-csrf-token");
  if (!cookies || !csrf) return false;
  // Besides the auth token, the ct0 cookie must equal the x-csrf-token header. An absent cookie
  // gives an empty optional, which equals no string.
  return cookieValue(*cookies, "auth_token") == options_.cookieAuthToken &&
         cookieValue(*cookies, "ct0") == *csrf;
}

// Not const, because the first call for a Space without a start time sets its clock; all later
// moments are measured from there.
SpaceMoment ScriptedService::momentOf(Space& space) {
  const Clock::time_point now = Clock::now();
  if (!space.clockStart) space.clockStart = now;
  return spaceAt(space.script, std::chrono::duration<double>(now - *space.clockStart).count());
}

// Null means an unknown id, which each handler turns into its own answer. The caller must hold
// mutex_ for as long as it uses the pointer.
ScriptedService::Space* ScriptedService::findSpace(std::string_view id) {
  auto found = spaces_.find(id);
  return found == spaces_.end() ? nullptr : &found->second;
}

const ScriptedService::Space& ScriptedService::knownSpace(std::string_view id) const {
  auto found = spaces_.find(id);
  if (found == spaces_.end()) throw std::out_of_range("fake service: no Space " + std::string(id));
  return found->second;
}

// Returns what stands before the audio and the audio itself, as separate strings. The first part
// is built in this order: stray zero bytes, junk, tag, padding. The caller must hold mutex_.
std::pair<std::string, std::string> ScriptedService::chunkPartsLocked(const Space& space,
                                                                      int sequence) const {
  const SpaceScript& script = space.script;
  const bool mpegts = script.format == SegmentFormat::MpegTs;
  const std::vector<std::string>& pool = mpegts ? media_->mpegts : media_->adts;
  std::string lead(static_cast<std::size_t>(script.strayBytes), '\0');
  // Chunks before extraTagBytesFrom get a tag of normal size, so the large tags can begin in the
  // middle of a Space.
  const bool large = sequence >= script.extraTagBytesFrom;
  std::string tag = hlsTimestampTag(chunkTimestamp90kHz(sequence, options_.chunkSeconds),
                                    large ? static_cast<std::size_t>(script.extraTagBytes) : 0);
  if (script.chunkForm == "v23Tag") {
    // Byte 3 of an ID3v2 header is the major version.
    tag[3] = '\x03';  // its one PRIV frame reads the same in either version
  } else if (script.chunkForm == "paddingAfterTag") {
    tag += std::string(16, '\0');
  } else if (script.chunkForm == "id3Junk") {
    lead += "id3" + std::string(27, '\x01');
  }
  lead += tag;
  // The pool repeats: with 5 entries, sequence 13 uses entry 3. Only the timestamp in the tag
  // still tells such chunks apart.
  std::string audio = pool[static_cast<std::size_t>(sequence) % pool.size()];
  if (script.tagBetweenFrames && !mpegts) {
    // The tag goes in at a frame boundary, so that no ADTS frame is cut in two; it carries the
    // same timestamp as the leading one.
    const std::size_t middle = adtsFrameBoundaryNear(audio, audio.size() / 2);
    audio.insert(middle, hlsTimestampTag(chunkTimestamp90kHz(sequence, options_.chunkSeconds)));
  }
  return {std::move(lead), std::move(audio)};
}

std::string ScriptedService::chunkBytesLocked(const Space& space, int sequence) const {
  auto [lead, audio] = chunkPartsLocked(space, sequence);
  return lead + audio;
}

}  // namespace fake
