#include "watch/watcher.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "base/file_path.h"
#include "naming/output_path.h"
#include "naming/slug.h"
#include "service/graphql_exchange.h"
#include "watch/watch_requests.h"

namespace tarnwick::watch {
namespace {

namespace fs = std::filesystem;

constexpr auto kStopCheckEvery = std::chrono::milliseconds(100);

std::chrono::seconds wholeSeconds(Seconds length) {
  return std::chrono::seconds(static_cast<long long>(std::ceil(length.count())));
}

std::string exitText(const platform::ExitStatus& status) {
  if (status.signal != 0) return "ended by signal " + std::to_string(status.signal);
  return "exit status " + std::to_string(status.code);
}

}  // namespace

struct Watcher::User {
  std::string screenName;
  std::string id;  // "" until resolved
  Clock::TimePoint nextTry{};
  bool gone = false;  // no such user
};

struct Watcher::Recording {
  std::string screenName;
  std::string spaceId;
  std::string output;
  std::string outcomeFile;
  Clock::TimePoint startedAt;
  std::unique_ptr<platform::ChildProcess> child;
};

CatalogueNotices catalogueNoticesOf(WatchEvents events) {
  return [events](NoticeKind kind, const std::string& text) {
    if (kind == NoticeKind::kWarning) {
      events.problem(text);
    } else {
      events.notice(text);
    }
  };
}

Watcher::Watcher(WatchOptions options, WatchServices services, WatchEvents events)
    : options_(std::move(options)),
      services_(std::move(services)),
      events_(events),
      account_(Credentials::fromCookies(services_.cookies, quiet_)) {
  if (!services_.graphQL) {
    services_.graphQL = std::make_shared<GraphQLCatalogue>(
        CatalogueSettings{.endpoints = services_.endpoints}, catalogueNoticesOf(events_));
  }
  // Absolute, so that every line names a recording the same way, wherever it is read.
  std::error_code error;
  const fs::path folder = fs::absolute(filePath(options_.folder), error);
  if (!error) options_.folder = pathText(folder.lexically_normal());
  for (const std::string& name : options_.screenNames) users_.push_back(User{.screenName = name});
}

Watcher::~Watcher() = default;

Status Watcher::run(std::stop_token stop) {
  auto state = loadWatchState(options_.folder);
  if (!state) return fail(state.error());
  state_ = std::move(*state);
  if (Status saved = saveWatchState(options_.folder, state_); !saved) return saved;

  Clock& clock = *services_.clock;
  std::unique_ptr<HttpClient> client = services_.makeClient(stop);
  PacedHttpClient paced(
      *client, clock, services_.unixNow, options_.pacing,
      PacingReports{
          .rateLimited = [this](Seconds wait) { events_.rateLimited(wholeSeconds(wait)); },
          .retrying = [this](const std::string& cause,
                             Seconds wait) { events_.retrying(cause, wholeSeconds(wait)); }},
      stop);

  events_.watching(users_.size(), options_.interval.count());
  Status outcome;
  while (!stop.stop_requested()) {
    const Clock::TimePoint pollStart = clock.now();
    resolveUsers(paced);
    if (stop.stop_requested()) break;
    if (Status polled = poll(paced, stop); !polled) {
      outcome = polled;
      break;
    }
    checkRecordings();
    if (!waitUntil(pollStart + toClock(options_.interval), stop)) break;
  }
  stopRecordings();
  return outcome;
}

void Watcher::resolveUsers(HttpClient& paced) {
  Clock& clock = *services_.clock;
  for (User& user : users_) {
    if (!user.id.empty() || user.gone || user.nextTry > clock.now()) continue;
    if (!guest_ || guestLookups_ >= kLookupsPerGuestToken) {
      guest_ = Credentials::guest(quiet_);
      guestLookups_ = 0;
    }
    ++guestLookups_;
    auto retryLater = [&](const std::string& why) {
      events_.problem("@" + user.screenName + ": cannot look up the user (" + why +
                      "); trying again in " +
                      std::to_string(wholeSeconds(options_.userRetry).count()) + " s");
      user.nextTry = clock.now() + toClock(options_.userRetry);
    };
    auto answer = sendGraphQL(
        paced, *services_.graphQL, GraphQLOperation::kUserByScreenName, QueryAudience::kGuest,
        [&](const GraphQLQuery& query) -> Result<HttpRequest> {
          HttpRequest request =
              userByScreenNameRequest(services_.endpoints, query, user.screenName);
          if (Status signed_ = guest_->sign(request, paced, services_.endpoints, clock); !signed_) {
            return std::unexpected(signed_.error());
          }
          return request;
        },
        [&](const HttpResponse& seen) {
          if (refusesCredentials(seen.status)) guest_->refused();
        });
    if (!answer) {
      retryLater(answer.error().message());
      continue;
    }
    if (!answer->succeeded()) {
      retryLater("HTTP " + std::to_string(answer->status));
      continue;
    }
    auto id = decodeUserId(answer->body);
    if (!id) {
      retryLater(id.error().message());
    } else if (!*id) {
      user.gone = true;
      events_.noSuchUser(user.screenName);
    } else {
      user.id = std::move(**id);
    }
  }
}

Status Watcher::poll(HttpClient& paced, std::stop_token stop) {
  std::vector<const User*> resolved;
  for (const User& user : users_) {
    if (!user.id.empty()) resolved.push_back(&user);
  }
  for (std::size_t first = 0; first < resolved.size(); first += kUsersPerLiveCall) {
    std::vector<std::string> ids;
    std::map<std::string, std::string, std::less<>> nameOf;
    for (std::size_t i = first; i < std::min(resolved.size(), first + kUsersPerLiveCall); ++i) {
      ids.push_back(resolved[i]->id);
      nameOf[resolved[i]->id] = resolved[i]->screenName;
    }
    HttpRequest request = liveSpacesRequest(services_.endpoints, ids);
    // Cookies sign without a request of their own, so this cannot fail.
    (void)account_.sign(request, paced, services_.endpoints, *services_.clock);
    auto answer = paced.send(request);
    if (!answer) {
      events_.problem("cannot poll the live Spaces: " + answer.error().message());
      continue;
    }
    if (refusesCredentials(answer->status)) {
      return fail("the service refused the cookies of " + options_.cookieFile + " (HTTP " +
                  std::to_string(answer->status) +
                  "): sign in to the site again and export its cookies anew");
    }
    if (!answer->succeeded()) {
      events_.problem("cannot poll the live Spaces: HTTP " + std::to_string(answer->status));
      continue;
    }
    auto live = decodeLiveSpaces(answer->body, ids);
    if (!live) {
      events_.problem("cannot poll the live Spaces: " + live.error().message());
      continue;
    }
    for (const std::string& problem : live->problems) events_.problem(problem);
    // Once stopping, no new recording starts: it would only be interrupted at once.
    if (stop.stop_requested()) return {};
    for (const LiveSpace& space : live->spaces) {
      startRecording(nameOf[space.userId], space.spaceId, space.title);
    }
  }
  return {};
}

std::string Watcher::outputPathFor(const std::string& title, const std::string& screenName,
                                   const std::string& spaceId) const {
  const std::string base =
      naming::sanitizeFilename(title.empty() ? screenName : title) + "_" + services_.stamp();
  std::string path = pathText(filePath(options_.folder) / filePath(base + ".m4a"));
  const bool taken =
      naming::entryExists(path) ||
      std::ranges::any_of(recordings_, [&](const Recording& r) { return r.output == path; });
  // Two Spaces with one title in the same second: the id tells them apart.
  if (taken) path = pathText(filePath(options_.folder) / filePath(base + "_" + spaceId + ".m4a"));
  return path;
}

void Watcher::startRecording(const std::string& screenName, const std::string& spaceId,
                             const std::string& title) {
  {
    std::lock_guard lock(recordingsMutex_);
    if (std::ranges::any_of(recordings_,
                            [&](const Recording& r) { return r.spaceId == spaceId; })) {
      return;
    }
  }
  if (!state_.mayRecord(spaceId)) return;

  const std::string output = outputPathFor(title, screenName, spaceId);
  const std::string logFile = output + ".log";
  const std::string outcomeFile = output + std::string(kOutcomeFileSuffix);
  std::vector<std::string> args = {"-s", services_.endpoints.webAddress("/i/spaces/" + spaceId),
                                   "--from-start", "-o", output};
  if (options_.withChat) args.push_back("--with-chat");
  args.insert(args.end(), {"--replay-wait", std::to_string(options_.replayWaitSec), "-c",
                           options_.cookieFile, "--outcome-file", outcomeFile});
  // Left by an earlier try under the same name, it would be taken for this one's.
  removeFileQuietly(outcomeFile);

  // Noted before the start: a watch that dies next must not start it a second time.
  state_.started(spaceId, output);
  saveState();
  events_.live(screenName, title, output);
  auto child = services_.startRecording(args, logFile);
  if (!child) {
    events_.failed(output, child.error().message());
    state_.failedEarly(spaceId);
    saveState();
    return;
  }
  std::lock_guard lock(recordingsMutex_);
  recordings_.push_back(Recording{.screenName = screenName,
                                  .spaceId = spaceId,
                                  .output = output,
                                  .outcomeFile = outcomeFile,
                                  .startedAt = services_.clock->now(),
                                  .child = std::move(*child)});
}

void Watcher::checkRecordings() {
  std::vector<std::pair<Recording, platform::ExitStatus>> ended;
  {
    std::lock_guard lock(recordingsMutex_);
    for (auto it = recordings_.begin(); it != recordings_.end();) {
      if (auto status = it->child->exitStatus()) {
        ended.emplace_back(std::move(*it), *status);
        it = recordings_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [recording, status] : ended) recordingEnded(recording, status);
}

RecordingOutcome Watcher::outcomeOf(const Recording& recording,
                                    const platform::ExitStatus& status) const {
  auto said = readRecordingOutcome(recording.outcomeFile);
  removeFileQuietly(recording.outcomeFile);  // read once: the state file keeps what matters
  if (said) return std::move(*said);
  // It ended before it could say (a crash, a kill): its exit status is all there is.
  return RecordingOutcome{.cause = status.success() ? "nothing was recorded" : exitText(status)};
}

void Watcher::recordingEnded(Recording& recording, const platform::ExitStatus& status) {
  const RecordingOutcome outcome = outcomeOf(recording, status);
  // The file it names must still be there: it may have gone since.
  std::error_code error;
  const bool fileThere = outcome.result != RecordingResult::kFailed &&
                         fs::is_regular_file(filePath(outcome.output), error);
  if (fileThere && outcome.result == RecordingResult::kPartial) {
    events_.partialSaved(recording.output, outcome.output);
    state_.finished(recording.spaceId);
  } else if (fileThere) {
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(services_.clock->now() -
                                                                         recording.startedAt);
    const std::uintmax_t size = fs::file_size(filePath(outcome.output), error);
    events_.finished(outcome.output, length, error ? 0 : size);
    state_.finished(recording.spaceId);
  } else {
    const std::string cause = outcome.cause.empty() ? "nothing was recorded" : outcome.cause;
    const bool again = state_.failedEarly(recording.spaceId);
    events_.failed(recording.output, cause + (again ? "; trying again while the Space is live"
                                                    : "; giving up on this Space"));
  }
  saveState();
}

bool Watcher::waitUntil(Clock::TimePoint next, std::stop_token stop) {
  Clock& clock = *services_.clock;
  while (clock.now() < next) {
    const Seconds step = std::min<Seconds>(options_.childCheckEvery, next - clock.now());
    if (!clock.pause(step, stop)) return false;
    checkRecordings();
  }
  return !stop.stop_requested();
}

void Watcher::stopRecordings() {
  {
    std::lock_guard lock(recordingsMutex_);
    if (recordings_.empty()) return;
    events_.stopping(recordings_.size());
    for (Recording& recording : recordings_) recording.child->interrupt();
  }
  while (true) {
    checkRecordings();
    {
      std::lock_guard lock(recordingsMutex_);
      if (recordings_.empty()) return;
    }
    // The stop was already requested, so a pause would return at once: wait on our own.
    (void)services_.clock->pause(kStopCheckEvery, {});
  }
}

void Watcher::interruptRecordingsAgain() {
  std::lock_guard lock(recordingsMutex_);
  for (Recording& recording : recordings_) recording.child->interrupt();
}

void Watcher::saveState() {
  if (Status saved = saveWatchState(options_.folder, state_); !saved) {
    events_.problem(saved.error().message());
  }
}

}  // namespace tarnwick::watch
