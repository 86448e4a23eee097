#include "watch/recordings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/file_path.h"
#include "naming/output_path.h"

namespace tarnwick::watch {
namespace {

namespace fs = std::filesystem;

constexpr auto kStopCheckEvery = std::chrono::milliseconds(100);

// Words of a failure that lie with the folder written to, not with the Space.
constexpr std::string_view kFolderCauses[] = {"No space left on device", "Disk quota exceeded",
                                              "Read-only file system", "Permission denied",
                                              "Output folder does not exist"};

std::string exitText(const platform::ExitStatus& status) {
  if (status.signal != 0) return "ended by signal " + std::to_string(status.signal);
  return "exit status " + std::to_string(status.code);
}

std::chrono::seconds wholeSeconds(Seconds length) {
  return std::chrono::seconds(static_cast<long long>(std::ceil(length.count())));
}

bool isFolderCause(std::string_view cause) {
  return std::ranges::any_of(kFolderCauses, [&](std::string_view words) {
    return cause.find(words) != std::string_view::npos;
  });
}

}  // namespace

struct Recordings::Running {
  SpaceRef space;
  std::string output;
  std::string outcomeFile;
  Clock::TimePoint startedAt;
  std::unique_ptr<platform::ChildProcess> child;  // none: an earlier watch's, still running
  platform::ProcessIdentity earlier;              // that one's process
};

std::vector<std::string> leftoverSegmentFiles(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(filePath(folder), error)) {
    const std::string name = pathText(item.path().filename());
    if (name.starts_with("tarn-") && name.ends_with(".ts")) found.push_back(pathText(item.path()));
  }
  std::ranges::sort(found);
  return found;
}

Recordings::Recordings(const WatchOptions& options, const WatchServices& services,
                       const WatchEvents& events, WatchState& state,
                       std::function<void()> saveState)
    : options_(options),
      services_(services),
      events_(events),
      state_(state),
      saveState_(std::move(saveState)) {}

Recordings::~Recordings() = default;

std::int64_t Recordings::unixNow() const { return static_cast<std::int64_t>(services_.unixNow()); }

void Recordings::takeOverEarlier() {
  std::vector<std::pair<std::string, SpaceEntry>> left;
  for (const auto& [id, entry] : state_.entries()) {
    if (entry.status == SpaceStatus::kRecording) left.emplace_back(id, entry);
  }
  for (auto& [id, entry] : left) {
    Running recording{
        .space = {entry.host, id},
        .output = entry.file,
        .outcomeFile = entry.file + std::string(kOutcomeFileSuffix),
        .startedAt = services_.clock->now(),
        .earlier = {.pid = static_cast<long>(entry.pid), .startTime = entry.processStart}};
    if (entry.pid != 0 && platform::processIsRunning(recording.earlier)) {
      events_.adopted(recording.space, recording.output, recording.earlier.pid);
      std::lock_guard lock(mutex_);
      running_.push_back(std::move(recording));
    } else {
      (void)ended(recording, std::nullopt);
    }
  }
}

std::string Recordings::outputPathFor(const std::string& title, const SpaceRef& space) const {
  const std::string stamp = services_.stamp();
  // `tail` ("" or "_" + the Space's id) tells apart two Spaces of one name.
  const auto pathWith = [&](const std::string& tail) {
    const std::string name =
        options_.nameTemplate == kDefaultNameTemplate
            // The record command's own default name, shortened as it is for long titles.
            ? naming::defaultRecordingName(title.empty() ? space.host : title, "_" + stamp + tail)
            : nameFromTemplate(
                  options_.nameTemplate,
                  {.host = space.host, .title = title, .date = stamp, .id = space.spaceId}) +
                  tail + ".m4a";
    return pathText(filePath(options_.folder) / filePath(name));
  };
  const std::string path = pathWith("");
  const bool taken =
      naming::entryExists(path) ||
      std::ranges::any_of(running_, [&](const Running& r) { return r.output == path; });
  return taken ? pathWith("_" + space.spaceId) : path;
}

bool Recordings::start(const SpaceRef& space, const std::string& title) {
  {
    std::lock_guard lock(mutex_);
    if (std::ranges::any_of(running_,
                            [&](const Running& r) { return r.space.spaceId == space.spaceId; })) {
      return false;
    }
  }
  if (!state_.mayRecord(space.spaceId)) return false;
  // Stopped by an earlier stop of the watch: recorded again whole, and the partial file named.
  std::string earlier;
  if (const SpaceEntry* entry = state_.entry(space.spaceId);
      entry != nullptr && entry->status == SpaceStatus::kStopped) {
    earlier = entry->partial.empty() ? entry->file : entry->partial;
  }

  const std::string output = outputPathFor(title, space);
  const std::string logFile = output + ".log";
  const std::string outcomeFile = output + std::string(kOutcomeFileSuffix);
  std::vector<std::string> args = {"-s",
                                   services_.endpoints.webAddress("/i/spaces/" + space.spaceId),
                                   "--from-start", "-o", output};
  if (options_.withChat) args.push_back("--with-chat");
  args.insert(args.end(), {"--replay-wait", std::to_string(options_.replayWaitSec), "-c",
                           options_.cookieFile, "--outcome-file", outcomeFile});
  // Left by an earlier try under the same name, it would be taken for this one's.
  removeFileQuietly(outcomeFile);

  // Noted before the start: a watch that dies next must not start it a second time.
  state_.started(space.spaceId, space.host, output, unixNow());
  saveState_();
  events_.live(space, title, output, earlier);
  auto child = services_.startRecording(args, logFile);
  if (!child) {
    events_.failed(space, output, child.error().message());
    (void)state_.failedEarly(space.spaceId, unixNow());
    saveState_();
    return true;
  }
  // Its process, so that a later watch can tell whether it still runs.
  const long pid = (*child)->id();
  const std::optional<platform::ProcessIdentity> identity = platform::processIdentity(pid);
  state_.runsAs(space.spaceId, pid, identity ? identity->startTime : 0);
  saveState_();
  std::lock_guard lock(mutex_);
  running_.push_back(Running{.space = space,
                             .output = output,
                             .outcomeFile = outcomeFile,
                             .startedAt = services_.clock->now(),
                             .child = std::move(*child)});
  return true;
}

Ends Recordings::check() {
  std::vector<std::pair<Running, std::optional<platform::ExitStatus>>> over;
  {
    std::lock_guard lock(mutex_);
    for (auto it = running_.begin(); it != running_.end();) {
      std::optional<platform::ExitStatus> status;
      bool done = false;
      if (it->child) {
        status = it->child->exitStatus();
        done = status.has_value();
      } else {
        done = !platform::processIsRunning(it->earlier);
      }
      if (done) {
        over.emplace_back(std::move(*it), status);
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }
  Ends ends{.count = over.size()};
  for (auto& [recording, status] : over)
    ends.worst = std::max(ends.worst, ended(recording, status));
  return ends;
}

bool Recordings::empty() {
  std::lock_guard lock(mutex_);
  return running_.empty();
}

EndKind Recordings::ended(Running& recording, std::optional<platform::ExitStatus> status) {
  auto said = readRecordingOutcome(recording.outcomeFile);
  removeFileQuietly(recording.outcomeFile);  // read once: the state file keeps what matters
  const std::string& spaceId = recording.space.spaceId;
  if (!said && !status) {
    // It died with an earlier watch before it could say how it went.
    events_.lost(recording.space, recording.output, leftoverSegmentFiles(services_.workFolder));
    state_.stopped(spaceId, "", unixNow());
    saveState_();
    return EndKind::kFine;
  }
  // It ended before it could say (a crash, a kill): its exit status is all there is.
  const RecordingOutcome outcome =
      said ? std::move(*said)
           : RecordingOutcome{.cause =
                                  status->success() ? "nothing was recorded" : exitText(*status)};
  // The file it names must still be there: it may have gone since.
  std::error_code error;
  const bool fileThere = outcome.result != RecordingResult::kFailed &&
                         fs::is_regular_file(filePath(outcome.output), error);
  // Cut short by a stop (this watch's, or the signal that ended an earlier one): recorded again
  // from its start if the Space is still live when the watch looks next.
  const bool cutShort = stopping_ || !status;
  EndKind kind = EndKind::kFine;
  if (fileThere && outcome.result == RecordingResult::kPartial && !outcome.cause.empty() &&
      !cutShort) {
    // Whole as far as the Space went, but its file lacks audio it captured (kept aside).
    events_.incomplete(recording.space, outcome.output, outcome.audioSeconds, outcome.cause);
    state_.finished(spaceId, unixNow());
  } else if (fileThere && outcome.result == RecordingResult::kPartial) {
    events_.partialSaved(recording.space, recording.output, outcome.output);
    if (cutShort) {
      state_.stopped(spaceId, outcome.output, unixNow());
    } else {
      state_.finished(spaceId, unixNow());
    }
  } else if (fileThere) {
    const std::uintmax_t size = fs::file_size(filePath(outcome.output), error);
    events_.finished(recording.space,
                     {.file = outcome.output,
                      .ranFor = wholeSeconds(Seconds(services_.clock->now() - recording.startedAt)),
                      .audioSeconds = outcome.audioSeconds,
                      .bytes = error ? 0 : size});
    state_.finished(spaceId, unixNow());
  } else if (cutShort) {
    const std::string cause = outcome.cause.empty() ? "nothing was recorded" : outcome.cause;
    events_.failed(recording.space, recording.output,
                   cause + "; stopped with the watch, recorded again if still live");
    state_.stopped(spaceId, "", unixNow());
  } else {
    const std::string cause = outcome.cause.empty() ? "nothing was recorded" : outcome.cause;
    kind = isFolderCause(cause) ? EndKind::kFailedForTheFolder : EndKind::kFailedForTheSpace;
    const bool again = state_.failedEarly(spaceId, unixNow());
    events_.failed(
        recording.space, recording.output,
        cause + (again ? "; trying again while the Space is live" : "; giving up on this Space"));
  }
  saveState_();
  return kind;
}

void Recordings::stop() {
  stopping_ = true;
  {
    std::lock_guard lock(mutex_);
    // An earlier watch's recordings are not ours to stop: the next watch takes them over.
    std::erase_if(running_, [](const Running& r) { return !r.child; });
    if (running_.empty()) return;
    events_.stopping(running_.size());
    for (Running& recording : running_) {
      events_.waitingFor(recording.space, recording.output);
      recording.child->interrupt();
    }
  }
  Clock& clock = *services_.clock;
  const Clock::TimePoint deadline = clock.now() + toClock(options_.stopWaitLimit);
  bool interruptedAgain = false;
  while (true) {
    (void)check();
    {
      std::lock_guard lock(mutex_);
      if (running_.empty()) return;
      if (!interruptedAgain && clock.now() >= deadline) {
        interruptedAgain = true;
        for (Running& recording : running_) {
          events_.interruptedAgain(recording.space, recording.output,
                                   wholeSeconds(options_.stopWaitLimit));
          recording.child->interrupt();
        }
      }
    }
    // The stop was already requested, so a pause would return at once: wait on our own.
    (void)clock.pause(kStopCheckEvery, {});
  }
}

void Recordings::interruptAgain() {
  std::lock_guard lock(mutex_);
  for (Running& recording : running_) {
    if (recording.child) recording.child->interrupt();
  }
}

}  // namespace tarnwick::watch
