/*
 * Runs the watch as one loop: each round reloads the host list, checks the folders, polls the
 * hosts whose ids are known, looks up others in the time left, then waits for the next poll while
 * collecting ended recordings. A host becomes pollable once lookUp or the saved state gives it an
 * id, and poll hands its live Spaces to recordings_. Results steer later rounds through shared
 * counters and flags such as refusedPolls_, failedPolls_, folderTrouble_ and folderSuspect_. The
 * folder's lock must be held and state_ loaded before the first round.
 */
#include "watch/watcher.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>

#include "base/file_path.h"
#include "base/text.h"
#include "platform/file_lock.h"
#include "platform/process_identity.h"
#include "service/graphql_exchange.h"
#include "watch/folder_check.h"
#include "watch/watch_requests.h"
#include "watch/watch_status.h"

namespace tarnwick::watch {
namespace {

namespace fs = std::filesystem;

// Rounds up, so a wait of 0.2 s is told as 1 s and not as 0.
std::chrono::seconds wholeSeconds(Seconds length) {
  return std::chrono::seconds(static_cast<long long>(std::ceil(length.count())));
}

}  // namespace

// An empty id with gone unset means not looked up yet, or only with errors; gone keeps "no such
// user" from being told at every retry.
struct Watcher::Host {
  std::string screenName;
  std::string id;  // "" until known
  Clock::TimePoint nextLookup{};
  bool gone = false;  // no such user, as of the last lookup
};

// The callback keeps its own copy of events, since the parameter ends with this call. Every kind
// but a warning becomes a plain notice.
CatalogueNotices catalogueNoticesOf(WatchEvents events) {
  return [events](NoticeKind kind, const std::string& text) {
    if (kind == NoticeKind::kWarning) {
      events.problem(text);
    } else {
      events.notice(text);
    }
  };
}

// Members initialise in the order the header declares them: account_ reads services_ and quiet_,
// and recordings_ takes state_, so those must stay declared before their users.
Watcher::Watcher(WatchOptions options, WatchServices services, WatchEvents events)
    : options_(std::move(options)),
      services_(std::move(services)),
      events_(events),
      account_(Credentials::fromCookies(services_.cookies, quiet_)),
      recordings_(options_, services_, events_, state_, [this] { saveState(); }) {
  // A catalogue passed in is kept. Otherwise one is made for the whole watch, so a moved query
  // learned in one lookup serves the later ones.
  if (!services_.graphQL) {
    services_.graphQL = std::make_shared<GraphQLCatalogue>(
        CatalogueSettings{.endpoints = services_.endpoints, .clock = services_.clock},
        catalogueNoticesOf(events_));
  }
  // Absolute, so that every line names a recording the same way, wherever it is read.
  std::error_code error;
  const fs::path folder = fs::absolute(filePath(options_.folder), error);
  // A path that cannot be made absolute stays as given. The normalising works on the text alone,
  // so the folder need not exist yet.
  if (!error) options_.folder = pathText(folder.lexically_normal());
  const fs::path work = fs::absolute(filePath(services_.workFolder), error);
  if (!error) services_.workFolder = pathText(work.lexically_normal());
}

// Defined here because the header only declares Host, and destroying hosts_ needs the complete
// type.
Watcher::~Watcher() = default;

std::int64_t Watcher::unixNow() const { return static_cast<std::int64_t>(services_.unixNow()); }

Status Watcher::run(std::stop_token stop) {
  // One watch per folder: two would record every Space twice into one name.
  const std::string lockPath = pathText(filePath(options_.folder) / filePath(kLockFileName));
  auto lock = platform::FileLock::tryTake(lockPath, std::to_string(platform::currentProcessId()));
  if (!lock) return fail(Error::wrap("cannot lock the folder: ", lock.error()));
  // A successful result holding no lock means that another process has it. The note in the lock
  // file is that process's pid; without one the message leaves the pid out.
  if (!*lock) {
    const std::optional<std::string> holder = platform::FileLock::noteOf(lockPath);
    const std::string pid = holder ? std::string(trim(*holder)) : "";
    return fail("another watch" + (pid.empty() ? "" : " (pid " + pid + ")") +
                " is already watching " + options_.folder);
  }

  auto state = loadWatchState(options_.folder);
  if (!state) return fail(state.error());
  state_ = std::move(*state);
  state_.dropOldEntries(unixNow());
  // Saving before any poll turns an unwritable state file into a failure to start; saves later in
  // the run only report a problem.
  if (Status saved = saveWatchState(options_.folder, state_); !saved) return saved;
  // Must follow the loading of state_: ids found by an earlier run are taken from it, so those
  // hosts are polled without a new lookup.
  setHosts(options_.screenNames);

  Clock& clock = *services_.clock;
  const PacingReports reports{
      .rateLimited = [this](Seconds wait) { events_.rateLimited(wholeSeconds(wait)); },
      .retrying = [this](const std::string& cause,
                         Seconds wait) { events_.retrying(cause, wholeSeconds(wait)); }};
  // Polls and lookups have separate clients and pacing, so a rate limit met by lookups does not
  // delay the polls.
  std::unique_ptr<HttpClient> pollClient = services_.makeClient(stop);
  std::unique_ptr<HttpClient> lookupClient = services_.makeClient(stop);
  PacedHttpClient polls(*pollClient, clock, services_.unixNow, options_.pollPacing, reports, stop);
  PacedHttpClient lookups(*lookupClient, clock, services_.unixNow, options_.lookupPacing, reports,
                          stop);

  events_.watching(hosts_.size(), options_.interval.count());
  recordings_.takeOverEarlier();
  lastNews_ = clock.now();
  Status outcome;
  while (!stop.stop_requested()) {
    const Clock::TimePoint pollStart = clock.now();
    // Counted from the start of the round, so the calls do not stretch the interval: with 30 s, a
    // round that takes 4 s waits 26 s more.
    Clock::TimePoint nextPoll = pollStart + toClock(options_.interval);
    reloadHosts();
    // Comes before the poll, which reads folderTrouble_ to decide whether recordings may start.
    if (Status folders = checkFolders(); !folders) {
      outcome = folders;
      break;
    }
    if (anyHostKnown()) {
      const PollResult polled = poll(polls, stop);
      // A poll cut short by a stop returns kOk, so leave before it counts as one that worked.
      if (stop.stop_requested()) break;
      polledOnce_ = true;
      // Both count polls in a row: a result of another kind sets the count back to 0.
      refusedPolls_ = polled == PollResult::kRefused ? refusedPolls_ + 1 : 0;
      failedPolls_ = polled == PollResult::kFailed ? failedPolls_ + 1 : 0;
      if (refusedPolls_ >= kRefusedPollsBeforeGivingUp) {
        outcome = fail("the service refused the cookies of " + options_.cookieFile + " (HTTP " +
                       std::to_string(lastRefusal_) +
                       "): sign in to the site again and export its cookies anew");
        events_.problem(outcome.error().message() +
                        "; no more polls, the running recordings go on");
        // Lets the running recordings finish first, so that the stop after the loop has none left
        // to interrupt, unless a stop request ends this wait early.
        waitForRecordings(stop);
        break;
      }
      if (refusedPolls_ > 0) {
        // Only 1 or 2 refusals get here, since the third has left the loop: a firstBackoff of 2 s
        // gives waits of 2 s and then 4 s, counted from now.
        const Seconds wait = options_.pollPacing.firstBackoff * (1 << (refusedPolls_ - 1));
        events_.problem("the service refused the cookies of " + options_.cookieFile + " (HTTP " +
                        std::to_string(lastRefusal_) + "); trying again in " +
                        std::to_string(wholeSeconds(wait).count()) + " s");
        nextPoll = clock.now() + toClock(wait);
      } else if (failedPolls_ > 0) {
        // Doubles with each failure in a row: 1, 2, 4, then 8 intervals, where it stays. At 30 s
        // that is 30, 60, 120 and 240 s. Capping the exponent at 30 keeps the shift within an int
        // however long the failures last.
        nextPoll =
            pollStart + toClock(options_.interval * std::min(1 << std::min(failedPolls_ - 1, 30),
                                                             kPollBackoffMaxIntervals));
      }
    }
    lookUpHosts(lookups, nextPoll, stop);
    // The first poll comes as soon as one host is known: it checks the cookies.
    if (!polledOnce_ && anyHostKnown()) continue;
    noteEnds(recordings_.check());
    heartbeatIfQuiet();
    if (!waitUntil(nextPoll, stop)) break;
  }
  // Every way out of the loop passes here. The lock goes last, so another watch cannot take the
  // folder while this one is still stopping its recordings.
  recordings_.stop();
  lock->value().releaseAndRemove();
  return outcome;
}

// Rebuilds hosts_ in the order of names. A host already watched is moved over with its id and
// lookup time, a new one starts from what state_ kept of it, and one no longer named is dropped.
void Watcher::setHosts(const std::vector<std::string>& names) {
  const Clock::TimePoint now = services_.clock->now();
  std::vector<Host> hosts;
  for (const std::string& name : names) {
    auto known = std::ranges::find(hosts_, name, &Host::screenName);
    if (known != hosts_.end()) {
      hosts.push_back(std::move(*known));
      continue;
    }
    Host host{.screenName = name, .nextLookup = now};
    if (auto kept = state_.hosts().find(name); kept != state_.hosts().end()) {
      host.id = kept->second.id;
      host.gone = host.id.empty();
      // The service did not know it: asked again once the day since that lookup is over.
      const double untilRetry = static_cast<double>(kept->second.checkedAt) +
                                options_.goneRetry.count() - services_.unixNow();
      // The saved time is wall-clock time while nextLookup is on the watch's clock, so the seconds
      // left are carried over. Looked up 10 h ago with a goneRetry of 24 h, the host is due in 14
      // h; an overdue one is due now.
      if (host.gone) host.nextLookup = now + toClock(Seconds(std::max(0.0, untilRetry)));
    }
    hosts.push_back(std::move(host));
  }
  hosts_ = std::move(hosts);
  state_.keepHosts(names);
}

// The hook is optional and answers in three ways: nothing when the list is unchanged, an error,
// which leaves hosts_ as it was, or the new names.
void Watcher::reloadHosts() {
  if (!services_.reloadHosts) return;
  std::optional<Result<std::vector<std::string>>> changed = services_.reloadHosts();
  if (!changed) return;
  if (!*changed) {
    events_.problem("the host list changed but cannot be used (" + changed->error().message() +
                    "); watching the same hosts as before");
    return;
  }
  setHosts(**changed);
  saveState();
  events_.notice("the host list changed: watching " + std::to_string(hosts_.size()) +
                 " user(s) now");
}

// An id, once found, is kept as long as the host stays in the list, so this turns false again only
// when the list changes.
bool Watcher::anyHostKnown() const {
  return std::ranges::any_of(hosts_, [](const Host& host) { return !host.id.empty(); });
}

void Watcher::lookUpHosts(PacedHttpClient& paced, Clock::TimePoint nextPoll, std::stop_token stop) {
  Clock& clock = *services_.clock;
  bool changed = false;
  for (Host& host : hosts_) {
    if (stop.stop_requested()) break;
    if (!host.id.empty() || host.nextLookup > clock.now()) continue;
    // A lookup never holds a poll up: it starts only when it will be over before the poll.
    if (polledOnce_ &&
        clock.now() + toClock(paced.waitBeforeNextCall() + options_.lookupTimeLimit) > nextPoll) {
      break;
    }
    lookUp(paced, host, stop);
    changed = true;
    // Looked at between lookups too, so that a long row of them does not delay the news of an
    // ended recording.
    noteEnds(recordings_.check());
    // With this first id, run goes straight to its first poll; the other hosts wait for the next
    // call.
    if (!polledOnce_ && !host.id.empty()) break;
  }
  if (changed) saveState();
}

// Ends in one of three ways: the id is stored, the host is marked gone, or an error sets a retry
// after userRetry. Only the first two are written to state_, so a passing error does not replace
// what was known.
void Watcher::lookUp(PacedHttpClient& paced, Host& host, std::stop_token stop) {
  Clock& clock = *services_.clock;
  // One Credentials object serves kLookupsPerGuestToken calls of this method: with 50, the 51st
  // call gets a fresh one.
  if (!guest_ || guestLookups_ >= kLookupsPerGuestToken) {
    guest_ = Credentials::guest(quiet_);
    guestLookups_ = 0;
  }
  ++guestLookups_;
  auto retryLater = [&](const std::string& why) {
    if (stop.stop_requested()) return;  // cut short by the stop: nothing to tell
    events_.problem("@" + host.screenName + ": cannot look up the user (" + why +
                    "); trying again in " +
                    std::to_string(wholeSeconds(options_.userRetry).count()) + " s");
    host.nextLookup = clock.now() + toClock(options_.userRetry);
  };
  auto answer = sendGraphQL(
      paced, *services_.graphQL, GraphQLOperation::kUserByScreenName, QueryAudience::kGuest,
      [&](const GraphQLQuery& query) -> Result<HttpRequest> {
        HttpRequest request = userByScreenNameRequest(services_.endpoints, query, host.screenName);
        request.timeout =
            std::chrono::duration_cast<std::chrono::milliseconds>(options_.lookupTimeLimit);
        // Unlike the cookies in poll, a guest may have to fetch a token first, through the same
        // paced client, so signing can fail.
        if (Status signed_ = guest_->sign(request, paced, services_.endpoints, clock); !signed_) {
          return std::unexpected(signed_.error());
        }
        return request;
      },
      [&](const HttpResponse& seen) {
        // Marks the token as refused, so that a new one is fetched for a later try.
        if (refusesCredentials(seen.status)) guest_->refused();
      });
  if (!answer) return retryLater(answer.error().message());
  if (!answer->succeeded()) return retryLater("HTTP " + std::to_string(answer->status));
  // Two levels: an error means an unreadable answer and is retried soon, while a readable answer
  // without an id means no such user.
  auto id = decodeUserId(answer->body);
  if (!id) return retryLater(id.error().message());
  if (!*id) {
    // Suspended hosts come back: asked again daily, and told once.
    if (!host.gone) events_.noSuchUser(host.screenName);
    host.gone = true;
    host.nextLookup = clock.now() + toClock(options_.goneRetry);
    state_.lookedUp(host.screenName, "", unixNow());
    return;
  }
  host.gone = false;
  host.id = std::move(**id);
  state_.lookedUp(host.screenName, host.id, unixNow());
}

// Asks for the known hosts in batches. A failed batch leaves its text in problem and the next ones
// still run, but the poll then counts as failed, and the last such text is the one told. A refusal
// or a stop returns at once, past the report and the save at the end.
Watcher::PollResult Watcher::poll(PacedHttpClient& paced, std::stop_token stop) {
  std::vector<const Host*> known;
  for (const Host& host : hosts_) {
    if (!host.id.empty()) known.push_back(&host);
  }
  std::string problem;
  for (std::size_t first = 0; first < known.size(); first += kUsersPerLiveCall) {
    std::vector<std::string> ids;
    // The service answers by id; this leads back to the screen names that messages and recordings
    // use.
    std::map<std::string, std::string, std::less<>> nameOf;
    for (std::size_t i = first; i < std::min(known.size(), first + kUsersPerLiveCall); ++i) {
      ids.push_back(known[i]->id);
      nameOf[known[i]->id] = known[i]->screenName;
    }
    HttpRequest request = liveSpacesRequest(services_.endpoints, ids);
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(options_.callTimeLimit);
    // Cookies sign without a request of their own, so this cannot fail.
    (void)account_.sign(request, paced, services_.endpoints, *services_.clock);
    auto answer = paced.send(request);
    // A stop cuts the call short: that is no failure to tell.
    if (stop.stop_requested()) return PollResult::kOk;
    if (!answer) {
      problem = "cannot poll the live Spaces: " + answer.error().message();
      continue;
    }
    if (refusesCredentials(answer->status)) {
      lastRefusal_ = answer->status;
      state_.polled(false, unixNow());
      return PollResult::kRefused;
    }
    if (!answer->succeeded()) {
      problem = "cannot poll the live Spaces: HTTP " + std::to_string(answer->status);
      continue;
    }
    auto live = decodeLiveSpaces(answer->body, ids,
                                 [&](const std::string& id) { return "@" + nameOf[id]; });
    if (!live) {
      problem = "cannot poll the live Spaces: " + live.error().message();
      continue;
    }
    for (const std::string& text : live->problems) events_.problem(text);
    // A folder that cannot take a recording: none starts, it would only fail.
    if (folderTrouble_ > 0) continue;
    for (const LiveSpace& space : live->spaces) {
      // A live Space is offered at every poll; only a recording that really starts counts as news
      // for the heartbeat.
      if (recordings_.start({nameOf[space.userId], space.spaceId}, space.title)) {
        lastNews_ = services_.clock->now();
      }
    }
  }
  pollProblem(problem);
  state_.polled(problem.empty(), unixNow());
  saveState();
  return problem.empty() ? PollResult::kOk : PollResult::kFailed;
}

void Watcher::pollProblem(const std::string& text) {
  // Told once, and again when it changes: the same line every poll would bury everything else.
  // A count that moves on ("rate limited for 412 s more", then 382) is no change.
  const auto shape = [](std::string line) {
    std::erase_if(line, [](char c) { return c >= '0' && c <= '9'; });
    return line;
  };
  if (!text.empty() && shape(text) != shape(lastPollProblem_)) {
    events_.problem(text);
    state_.noteFailure(text, unixNow());
  }
  // Kept even when empty, so that the same trouble after a good poll is told again.
  lastPollProblem_ = text;
}

// The first bad checks return success but leave folderTrouble_ above 0, so polling goes on while
// no recording starts; with a limit of 3, the third in a row fails. One good check clears
// everything.
Status Watcher::checkFolders() {
  std::optional<std::string> problem = folderProblem(options_.folder, options_.freeSpaceNeeded);
  if (!problem && services_.workFolder != options_.folder) {
    problem = folderProblem(services_.workFolder, options_.freeSpaceNeeded);
  }
  if (!problem) {
    folderTrouble_ = 0;
    folderSuspect_ = false;
    lastFolderProblem_.clear();
    return {};
  }
  ++folderTrouble_;
  const std::string text = "cannot record: " + *problem;
  // After a recording has failed for the folder's sake, a single bad check is proof enough.
  if (folderSuspect_ || folderTrouble_ >= kFolderChecksBeforeGivingUp) return fail(text);
  if (text != lastFolderProblem_) {
    events_.problem(text);
    state_.noteFailure(text, unixNow());
    lastFolderProblem_ = text;
  }
  return {};
}

void Watcher::noteEnds(const Ends& ends) {
  if (ends.count > 0) lastNews_ = services_.clock->now();
  // Acted on by the next checkFolders, which clears it if the folders turn out fine.
  if (ends.worst == EndKind::kFailedForTheFolder) folderSuspect_ = true;
}

void Watcher::heartbeatIfQuiet() {
  Clock& clock = *services_.clock;
  // Counted from the latest news or heartbeat: with one hour and news at 08:20, the next heartbeat
  // is due at 09:20.
  if (clock.now() - lastNews_ < toClock(options_.heartbeatEvery)) return;
  lastNews_ = clock.now();
  events_.heartbeat(hosts_.size(),
                    state_.lastOkPollAt() > 0 ? utcText(state_.lastOkPollAt()) : "never");
}

// Sleeps in steps of at most childCheckEvery: 12 s with steps of 5 s go as 5, 5 and 2. A time
// already past means no pause, only the check for a stop.
bool Watcher::waitUntil(Clock::TimePoint next, std::stop_token stop) {
  Clock& clock = *services_.clock;
  while (clock.now() < next) {
    const Seconds step = std::min<Seconds>(options_.childCheckEvery, next - clock.now());
    if (!clock.pause(step, stop)) return false;
    noteEnds(recordings_.check());
  }
  return !stop.stop_requested();
}

void Watcher::waitForRecordings(std::stop_token stop) {
  while (!recordings_.empty()) {
    // On a stop the recordings are left running here; run interrupts them right after.
    if (!services_.clock->pause(options_.childCheckEvery, stop)) return;
    noteEnds(recordings_.check());
  }
}

// Touches nothing but recordings_, because run may be busy in another thread.
void Watcher::interruptRecordingsAgain() { recordings_.interruptAgain(); }

// A failed save does not end the watch: state_ stays in memory and the next save writes it whole.
void Watcher::saveState() {
  state_.dropOldEntries(unixNow());
  if (Status saved = saveWatchState(options_.folder, state_); !saved) {
    events_.problem(saved.error().message());
  }
}

}  // namespace tarnwick::watch
