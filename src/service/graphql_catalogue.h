// The service's GraphQL operations that the program calls, and what it sends for each: a query
// id and feature switches. They are built in; when the service says they are out of date they
// are learned from the service's own web client (and kept for later runs in a cache file); a
// user may set an id. Every caller asks here: no other file names a query id.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "service/endpoints.h"
#include "service/graphql_answer.h"
#include "service/graphql_cache.h"
#include "service/http_client.h"

namespace tarnwick {

enum class GraphQLOperation { kAudioSpaceById, kUserByScreenName };
inline constexpr std::array kGraphQLOperations = {GraphQLOperation::kAudioSpaceById,
                                                  GraphQLOperation::kUserByScreenName};
std::string_view operationName(GraphQLOperation operation);

// Whom a request speaks for: AudioSpaceById has built-in queries of its own for a guest and for
// a signed-in user.
enum class QueryAudience { kGuest, kSignedIn };

struct GraphQLQuery {
  std::string id;
  nlohmann::json features;  // switch name -> true or false

  bool operator==(const GraphQLQuery&) const = default;
};

// TARNWICK_QUERY_ID_<operation name>: sets the operation's query id.
std::string queryIdVariable(GraphQLOperation operation);

// What the catalogue tells the user: learned queries (information), a cache it cannot use or
// save (warnings).
enum class NoticeKind { kInformation, kWarning };
using CatalogueNotices = std::function<void(NoticeKind kind, const std::string& text)>;

struct CatalogueSettings {
  // Where what was learned is kept between runs; empty: nowhere.
  std::filesystem::path cacheFile;
  // Query ids the user set, checked, by operation name: learning never replaces them.
  std::map<std::string, std::string, std::less<>> queryIds;
  // Where the service's web client is.
  ServiceEndpoints endpoints;
  // Now, in UTC: when something was learned.
  std::function<std::string()> timeStamp;
  // How long ago the last learning was: it is not tried again within kRelearnInterval.
  Clock* clock = &systemClock();
};

// A query learned is not learned again within this time: a service that calls every query out
// of date costs one web client fetch an hour, and a watch that runs for months still follows
// the service each time it moves.
inline constexpr std::chrono::hours kRelearnInterval{1};

class GraphQLCatalogue {
 public:
  explicit GraphQLCatalogue(CatalogueSettings settings = {}, CatalogueNotices notices = {});
  GraphQLCatalogue(const GraphQLCatalogue&) = delete;
  GraphQLCatalogue& operator=(const GraphQLCatalogue&) = delete;

  // Takes up what earlier runs learned. A cache that cannot be used (a link, too large, not
  // JSON of its shape) is said in one warning and replaced by an empty one.
  void loadCache();

  GraphQLQuery query(GraphQLOperation operation, QueryAudience audience) const;

  // The service called the query just sent for `audience` out of date (`stale`). Unless it was
  // tried for the operation within kRelearnInterval, learns what its web client sends now, through
  // `client`, and takes it up, saying so in one line: the id (unless a code 336 answer says the id
  // stands) and the feature switches; the switches a code 336 answer names are taken up (as false
  // unless the web client says otherwise) even when the web client cannot be read. Fails, keeping
  // the service's answer as the cause, when nothing new can be sent: the web client cannot be read
  // or sends the same, the id is the user's own, or it was tried too recently.
  Status mend(HttpClient& client, GraphQLOperation operation, QueryAudience audience,
              const StaleQuery& stale);
  // The query taken up by mend() was answered: it is kept for later runs.
  void keep(GraphQLOperation operation);

  // One line per operation: the query ids in use and where each came from.
  std::vector<std::string> describe() const;

 private:
  struct Entry {
    std::optional<LearnedQuery> learned;       // from the cache, or from this run
    std::optional<Clock::TimePoint> mendedAt;  // when mend() last ran for it
    std::string mendOutcome;                   // why it could not mend, or that it did
    bool unsaved = false;
  };

  Entry& entry(GraphQLOperation operation) { return entries_[static_cast<std::size_t>(operation)]; }
  const Entry& entry(GraphQLOperation operation) const {
    return entries_[static_cast<std::size_t>(operation)];
  }
  const std::string* userQueryId(GraphQLOperation operation) const;
  GraphQLQuery queryWith(GraphQLOperation operation, QueryAudience audience,
                         const std::optional<LearnedQuery>& learned) const;
  std::string describe(GraphQLOperation operation) const;
  void notice(NoticeKind kind, const std::string& text) const;

  const CatalogueSettings settings_;
  const CatalogueNotices notices_;
  mutable std::mutex mutex_;
  std::array<Entry, kGraphQLOperations.size()> entries_;
};

}  // namespace tarnwick
