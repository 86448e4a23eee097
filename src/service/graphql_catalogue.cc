/*
 * Decides which query id and feature switches go out for an operation, and replaces them when the
 * service rejects them. A query is built in layers: the built-in values, then what was learned,
 * then an id the user set. loadCache() fills the learned entries at the start, query() hands out
 * the result, mend() learns a new entry after a stale answer, and keep(), called once that query
 * was answered, writes it to the cache file. One mutex guards the entries; mend() lets it go while
 * it is on the network.
 */
#include "service/graphql_catalogue.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>

#include "base/file_path.h"
#include "service/web_client.h"

namespace tarnwick {
namespace {

// What the program sends when nothing else is known. The service changes these every few
// weeks or months; the web client then knows the new ones.
struct BuiltInQuery {
  // The ids are views of string literals, so they stay valid for the whole run.
  std::string_view guestId;
  std::string_view signedInId;
  nlohmann::json guestFeatures;
  nlohmann::json signedInFeatures;
};

// The statics are built on the first call, once even when several threads arrive together, so the
// reference returned stays valid after the call.
const BuiltInQuery& builtIn(GraphQLOperation operation) {
  static const BuiltInQuery kAudioSpaceById{
      .guestId = "ADBlrXqa3wfPRFTBJSvBKa",
      .signedInId = "pLVgDTk_uXNGazW9stT6GS",
      .guestFeatures =
          {
              {"dont_mention_me_view_api_enabled", true},
              {"interactive_text_enabled", true},
              {"responsive_web_edit_tweet_api_enabled", true},
              {"responsive_web_enhance_cards_enabled", true},
              {"responsive_web_uc_gql_enabled", true},
              {"spaces_2022_h2_clipping", true},
              {"spaces_2022_h2_spaces_communities", false},
              {"standardized_nudges_misinfo", true},
              {"tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled", false},
              {"vibe_api_enabled", true},
          },
      .signedInFeatures = {
          {"creator_subscriptions_tweet_preview_api_enabled", true},
          {"freedom_of_speech_not_reach_fetch_enabled", true},
          {"graphql_is_translatable_rweb_tweet_is_translatable_enabled", true},
          {"longform_notetweets_consumption_enabled", true},
          {"longform_notetweets_inline_media_enabled", true},
          {"longform_notetweets_rich_text_read_enabled", true},
          {"responsive_web_edit_tweet_api_enabled", true},
          {"responsive_web_enhance_cards_enabled", false},
          {"responsive_web_graphql_exclude_directive_enabled", true},
          {"responsive_web_graphql_skip_user_profile_image_extensions_enabled", false},
          {"responsive_web_graphql_timeline_navigation_enabled", true},
          {"responsive_web_media_download_video_enabled", false},
          {"responsive_web_twitter_article_tweet_consumption_enabled", false},
          {"spaces_2022_h2_clipping", true},
          {"spaces_2022_h2_spaces_communities", true},
          {"standardized_nudges_misinfo", true},
          {"tweet_awards_web_tipping_enabled", false},
          {"tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled", true},
          {"tweetypie_unmention_optimization_enabled", true},
          {"verified_phone_label_enabled", false},
          {"view_counts_everywhere_api_enabled", true},
      }};
  // Has to stand before kUserByScreenName, which copies it for both audiences: a guest and a
  // signed-in user send the same here.
  static const nlohmann::json kUserFeatures = {
      {"hidden_profile_subscriptions_enabled", true},
      {"responsive_web_graphql_timeline_navigation_enabled", true},
  };
  static const BuiltInQuery kUserByScreenName{.guestId = "xmU6X_CKVnQ5lSrCbAmJsg",
                                              .signedInId = "xmU6X_CKVnQ5lSrCbAmJsg",
                                              .guestFeatures = kUserFeatures,
                                              .signedInFeatures = kUserFeatures};
  // Any operation but kAudioSpaceById gets the UserByScreenName query, so a new operation needs a
  // branch of its own.
  return operation == GraphQLOperation::kAudioSpaceById ? kAudioSpaceById : kUserByScreenName;
}

// The text has 20 characters, all of them letters, digits, "-" or ":", which is what the cache
// reader accepts for learnedAt (at most 32). A change of format has to stay within that, or the
// file written would be refused on the next run.
std::string utcTimeStamp() {
  return fmt::format(
      "{:%Y-%m-%dT%H:%M:%SZ}",
      fmt::gmtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
}

// "abc123…": enough of an id to tell it apart.
std::string shortId(std::string_view id) { return std::string(id.substr(0, 6)) + "…"; }

// "the feature switch a" or "the feature switches a, b".
std::string switchesText(const std::vector<std::string>& names) {
  return fmt::format("the feature switch{} {}", names.size() == 1 ? "" : "es",
                     fmt::join(names, ", "));
}

}  // namespace

// These names are also the keys of the user's query ids and of the cache file, and what is looked
// up in the web client. Renaming one would leave entries already saved under the old name unused.
std::string_view operationName(GraphQLOperation operation) {
  switch (operation) {
    case GraphQLOperation::kAudioSpaceById:
      return "AudioSpaceById";
    case GraphQLOperation::kUserByScreenName:
      return "UserByScreenName";
  }
  // Reached only with a value outside the enum. The switch has no default, so a compiler can warn
  // when an enumerator is left out.
  return "";
}

std::string queryIdVariable(GraphQLOperation operation) {
  return "TARNWICK_QUERY_ID_" + std::string(operationName(operation));
}

// Both members are const, which is why other methods may read settings_ before they take mutex_.
GraphQLCatalogue::GraphQLCatalogue(CatalogueSettings settings, CatalogueNotices notices)
    : settings_(std::move(settings)), notices_(std::move(notices)) {}

// mend() and keep() call this while they hold mutex_. The callback must therefore not call the
// catalogue's public methods: they lock the same mutex, which is not recursive.
void GraphQLCatalogue::notice(NoticeKind kind, const std::string& text) const {
  if (notices_) notices_(kind, text);
}

void GraphQLCatalogue::loadCache() {
  const std::filesystem::path& file = settings_.cacheFile;
  if (file.empty()) return;
  auto cached = readGraphQLCache(file);
  if (!cached) {
    // Once said, the damage is gone: the next run starts from an empty cache.
    const Status rewritten = writeGraphQLCache(file, {});
    notice(NoticeKind::kWarning,
           fmt::format("Ignoring the saved GraphQL queries ({}); {}", cached.error().message(),
                       rewritten ? "the file is written anew"
                                 : "it cannot be written anew: " + rewritten.error().message()));
    return;
  }
  // The file work is over, so the lock covers just the copying. Names in the file that are not in
  // kGraphQLOperations are passed over, and an operation the file lacks keeps its entry as it was.
  std::lock_guard lock(mutex_);
  for (GraphQLOperation operation : kGraphQLOperations) {
    if (auto found = cached->find(operationName(operation)); found != cached->end()) {
      // unsaved is not set: the entry came from the file, so keep() has nothing to write.
      entry(operation).learned = found->second;
    }
  }
}

// Null when the user set no id for the operation. The pointer leads into settings_, which is
// const, so it stays valid as long as the catalogue.
const std::string* GraphQLCatalogue::userQueryId(GraphQLOperation operation) const {
  auto found = settings_.queryIds.find(operationName(operation));
  return found == settings_.queryIds.end() ? nullptr : &found->second;
}

// Takes `learned` as an argument instead of reading the entry, so that mend() can see what a
// candidate would send before taking it up.
GraphQLQuery GraphQLCatalogue::queryWith(GraphQLOperation operation, QueryAudience audience,
                                         const std::optional<LearnedQuery>& learned) const {
  const BuiltInQuery& known = builtIn(operation);
  const bool guest = audience == QueryAudience::kGuest;
  GraphQLQuery query{std::string(guest ? known.guestId : known.signedInId),
                     guest ? known.guestFeatures : known.signedInFeatures};
  if (learned) {
    // An empty id means that only switches were learned; the built-in id then stands.
    if (!learned->id.empty()) query.id = learned->id;
    // Built-in values stay: they are known to work. What the web client adds is sent besides.
    for (const auto& [name, on] : learned->switches) {
      // For a guest, a learned spaces_2022_h2_spaces_communities of true changes nothing, because
      // the built-in false is there already; a learned spaces_new is added.
      if (!query.features.contains(name)) query.features[name] = on;
    }
  }
  // Comes last so that the user's id wins over both the built-in and the learned one. Learned
  // switches are still sent with it.
  if (const std::string* set = userQueryId(operation)) query.id = *set;
  return query;
}

// Returns a copy made under the lock, so a later mend() does not change a query already handed
// out.
GraphQLQuery GraphQLCatalogue::query(GraphQLOperation operation, QueryAudience audience) const {
  std::lock_guard lock(mutex_);
  return queryWith(operation, audience, entry(operation).learned);
}

// Works in three steps: under the lock it decides whether to learn and notes the query as it is;
// without the lock it reads the web client; under the lock again it compares and takes up the
// result. The reason left in mendOutcome answers later calls within the interval.
Status GraphQLCatalogue::mend(HttpClient& client, GraphQLOperation operation,
                              QueryAudience audience, const StaleQuery& stale) {
  const std::string name(operationName(operation));
  Error staleError(describeStale(name, stale));
  std::optional<LearnedQuery> learned;
  GraphQLQuery before;
  {
    std::lock_guard lock(mutex_);
    Entry& current = entry(operation);
    const Clock::TimePoint now = settings_.clock->now();
    // With the last attempt at 10:00, a call at 10:59 gets the kept reason and one at 11:00 goes
    // on, as the comparison is strict. A refused call does not move mendedAt, so asking often does
    // not put off the next attempt.
    if (current.mendedAt && now - *current.mendedAt < kRelearnInterval) {
      return fail(Error::extend(staleError, "; " + current.mendOutcome));
    }
    // Set before the fetch, so that another thread that comes meanwhile is turned away instead of
    // fetching too. Failed attempts count as well.
    current.mendedAt = now;
    // A learned id would be of no use here, since queryWith() puts the user's id over it. A code
    // 336 answer goes on: the switches it asks for can be sent along with the user's id.
    if (userQueryId(operation) != nullptr && !stale.switchesRequired) {
      current.mendOutcome =
          fmt::format("its query id is the one {} sets", queryIdVariable(operation));
      return fail(Error::extend(staleError, "; " + current.mendOutcome));
    }
    // Copied, because the entry may change once the lock is released.
    learned = current.learned;
    before = queryWith(operation, audience, learned);
  }

  // Over the network, without holding the catalogue.
  const Result<WebClientQuery> web = readWebClientQuery(client, settings_.endpoints, name);
  // Starts from what was learned before, so earlier switches stay even if the web client names
  // them no longer or cannot be read.
  LearnedQuery next = learned.value_or(LearnedQuery{});
  if (web) {
    // A code 336 answer knows the id: only the switches were missing.
    if (!stale.switchesRequired) next.id = web->queryId;
    // The web client's value replaces one learned earlier for the same switch.
    for (const auto& [switchName, on] : web->switches)
      next.switches.insert_or_assign(switchName, on);
    // Left as it was when the web client could not be read. On a first learning that is the empty
    // text, which describe() words as "the service's answer".
    next.source = web->scriptName;
  }
  // Named by the service itself: sent even when the web client says nothing of them.
  for (const std::string& switchName : stale.missingSwitches) {
    // Has to follow the web client's switches: try_emplace leaves a name that is present alone, so
    // false is used only where no value is known.
    next.switches.try_emplace(switchName, false);
  }
  next.learnedAt = settings_.timeStamp ? settings_.timeStamp() : utcTimeStamp();

  std::lock_guard lock(mutex_);
  Entry& current = entry(operation);
  const GraphQLQuery after = queryWith(operation, audience, next);
  // Compares what would be sent, not what was read. A web client that names the same id and only
  // switches the query already has brings nothing new, and sending the query again would get the
  // same answer. The entry's learned query is then left untouched.
  if (after == before) {
    current.mendOutcome =
        web ? fmt::format("its web client sends the same query ({})", shortId(web->queryId))
            : "learning the current one from its web client failed: " + web.error().message();
    return fail(Error::extend(staleError, "; " + current.mendOutcome));
  }
  // From here on query() hands out the new values. They are only marked unsaved: writing waits for
  // keep(), so a query that the service rejects as well does not reach the cache file.
  current.learned = std::move(next);
  current.unsaved = true;
  // Kept for the case that the query goes stale again within the interval; the refusal then gives
  // this as its reason.
  current.mendOutcome = "it was learned anew less than an hour ago";
  if (after.id != before.id) {
    notice(NoticeKind::kInformation,
           fmt::format("The service's {} query moved; using the one its web client uses now ({})",
                       name, shortId(after.id)));
  } else {
    // The ones the service named, when it named them; else all that are new.
    std::vector<std::string> added = stale.missingSwitches;
    // When the service names spaces_new and the web client brings spaces_new and spaces_off, both
    // are sent but the notice speaks of spaces_new alone.
    if (added.empty()) {
      for (const auto& [switchName, on] : after.features.items()) {
        if (!before.features.contains(switchName)) added.push_back(switchName);
      }
    }
    notice(NoticeKind::kInformation,
           fmt::format("The service's {} query needs {} now; sending {}{}", name,
                       switchesText(added), added.size() == 1 ? "it" : "them",
                       web ? " as its web client does"
                           : " as false, since its web client could not be read (" +
                                 web.error().message() + ")"));
  }
  return {};
}

// The mutex is held over both the read and the write of the file, so two calls on this catalogue
// cannot overwrite each other's operation.
void GraphQLCatalogue::keep(GraphQLOperation operation) {
  std::lock_guard lock(mutex_);
  Entry& current = entry(operation);
  // With nothing learned since the last save this returns without touching the file, so calling it
  // after an ordinary answer costs little.
  if (!current.unsaved || !current.learned || settings_.cacheFile.empty()) return;
  // Cleared before the write: a write that fails is warned of once and not tried again until
  // mend() learns something new.
  current.unsaved = false;
  // Another run may have learned another operation meanwhile: its entry stays.
  LearnedQueries all = readGraphQLCache(settings_.cacheFile).value_or(LearnedQueries{});
  // A file that could not be read counted as empty above, so the new one then holds this entry
  // alone.
  all.insert_or_assign(std::string(operationName(operation)), *current.learned);
  if (Status written = writeGraphQLCache(settings_.cacheFile, all); !written) {
    notice(NoticeKind::kWarning,
           "Cannot save the GraphQL queries learned: " + written.error().message());
  }
}

// Reads the entry without locking: the caller has to hold mutex_, as describe() without arguments
// does. The branches follow the order of precedence in queryWith(), so the id shown is the one
// sent.
std::string GraphQLCatalogue::describe(GraphQLOperation operation) const {
  const std::string_view name = operationName(operation);
  const std::optional<LearnedQuery>& learned = entry(operation).learned;
  const bool learnedId = learned && !learned->id.empty();
  std::string line;
  if (const std::string* set = userQueryId(operation)) {
    line = fmt::format("GraphQL {}: {}, set by {}", name, *set, queryIdVariable(operation));
  } else if (learnedId) {
    line = fmt::format("GraphQL {}: {}, learned from {} at {}", name, learned->id, learned->source,
                       learned->learnedAt);
  } else {
    const BuiltInQuery& known = builtIn(operation);
    line = known.guestId == known.signedInId
               ? fmt::format("GraphQL {}: {}, built in", name, known.guestId)
               : fmt::format("GraphQL {}: {} (guest) and {} (signed in), built in", name,
                             known.guestId, known.signedInId);
  }
  // A learned id has already put its source and time into the line, so the count is enough.
  // Switches learned without an id name their own source and time below.
  if (learned && !learned->switches.empty() && learnedId) {
    line += fmt::format(", with the {} feature switches it names", learned->switches.size());
  } else if (learned && !learned->switches.empty()) {
    line += fmt::format(", with {} feature switch{} learned from {} at {}",
                        learned->switches.size(), learned->switches.size() == 1 ? "" : "es",
                        learned->source.empty() ? "the service's answer" : learned->source,
                        learned->learnedAt);
  }
  return line;
}

std::vector<std::string> GraphQLCatalogue::describe() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  // The lines follow kGraphQLOperations, which puts AudioSpaceById first.
  for (GraphQLOperation operation : kGraphQLOperations) lines.push_back(describe(operation));
  if (!settings_.cacheFile.empty()) {
    lines.push_back(fmt::format(
        "GraphQL queries learned are kept in {} (delete it to go back to the built-in ones)",
        pathText(settings_.cacheFile)));
  }
  return lines;
}

}  // namespace tarnwick
