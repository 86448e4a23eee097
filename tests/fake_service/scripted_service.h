// The fake service's behaviour: routes, authentication, the scripted Spaces with their clocks,
// and injected chunk failures. Transport-free: it turns one request into one answer.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fake_service/fake_service.h"
#include "fake_service/https_server.h"
#include "fake_service/media_fixtures.h"
#include "fake_service/oauth_service.h"
#include "fake_service/space_timeline.h"
#include "fake_service/web_client.h"

namespace fake {

class ScriptedService {
 public:
  ScriptedService(Options options, std::string host);

  void addSpace(SpaceScript space);
  void failSegment(std::string_view spaceId, int sequence, FailMode mode, int times);
  void delaySegment(std::string_view spaceId, int sequence, double seconds);
  std::string chunkBytes(std::string_view spaceId, int sequence) const;
  std::string chunkAudio(std::string_view spaceId, int sequence) const;
  std::string chunkUri(std::string_view spaceId, int sequence) const;

  // Safe to call from several threads at once.
  HttpAnswer answer(const LoggedRequest& request);

 private:
  using Clock = std::chrono::steady_clock;
  struct Space {
    SpaceScript script;
    int lookups = 0;
    int wholeSpaceRequests = 0;
    int replayRequests = 0;
    std::map<int, int> chunkRequests;  // sequence -> requests so far
    std::optional<Clock::time_point> clockStart;
  };
  struct Failure {
    FailMode mode;
    int remaining;
  };

  HttpAnswer redirect(std::string_view target);  // 302 to the escaped "to" parameter
  bool moved(std::string_view operation) const;
  HttpAnswer graphQL(const LoggedRequest& request, std::string_view idAndName);
  std::vector<WebClientOperation> webClientOperations() const;
  HttpAnswer webPage() const;
  HttpAnswer webScript();
  HttpAnswer userByScreenName(const LoggedRequest& request);
  HttpAnswer liveSpaces(const LoggedRequest& request);  // avatar_content
  std::vector<std::pair<std::string, std::string>> rateLimitHeaders(double resetAt) const;
  HttpAnswer activateGuest(const LoggedRequest& request);
  HttpAnswer lookup(const LoggedRequest& request, bool cookieMode);
  HttpAnswer streamStatus(const LoggedRequest& request, std::string_view mediaKey);
  HttpAnswer transcoding(std::string_view spaceId, std::string_view path);
  HttpAnswer media(std::string_view spaceId, std::string_view name);
  // A chunk of the Space's audio, or of one of its video renditions.
  HttpAnswer chunk(Space& space, const SpaceMoment& moment, std::string_view name,
                   std::optional<std::size_t> rendition = std::nullopt);
  HttpAnswer profileImage(std::string_view spaceId, std::string_view name);
  HttpAnswer wholeSpacePlaylist(std::string_view spaceId, std::string_view name);
  bool wholeSpaceRefused(Space& space);  // counts the requests that answer 404 first

  std::vector<SearchableSpace> searchableSpaces() const;  // as they stand now; no clock starts
  bool guestTokenValid(const LoggedRequest& request) const;
  bool cookiesValid(const LoggedRequest& request) const;
  SpaceMoment momentOf(Space& space);  // starts the Space's clock on first use
  Space* findSpace(std::string_view id);
  const Space& knownSpace(std::string_view id) const;  // throws for an unknown id
  // The leading part (stray bytes and ID3 tag) and the audio after it.
  std::pair<std::string, std::string> chunkPartsLocked(const Space& space, int sequence) const;
  std::string chunkBytesLocked(const Space& space, int sequence) const;

  const Options options_;
  const std::string host_;
  const std::string staticHost_;                // the same server as 127.0.0.1:PORT
  std::optional<std::string> webClientScript_;  // made at its first request
  const std::shared_ptr<const MediaPool> media_;
  std::shared_ptr<const VideoPool> video_;  // made when the first Space with video is added
  mutable std::mutex mutex_;
  std::map<std::string, Space, std::less<>> spaces_;
  std::set<std::string, std::less<>> guestTokens_;
  std::map<std::pair<std::string, int>, Failure, std::less<>> failures_;

  HttpAnswer failedChunk(FailMode mode) const;
  std::optional<FailMode> randomFailure(Space& space, int sequence);
  std::map<std::pair<std::string, int>, double, std::less<>> delays_;
  OAuthService oauth_{options_};
  const Clock::time_point started_ = Clock::now();
  std::map<std::string, std::string> userIds_;  // lower-case screen name -> rest id
  int liveCalls_ = 0;
  int windowCalls_ = 0;
  double windowEndsAt_ = 0;  // Unix seconds
};

}  // namespace fake
