#include "record/early_part.h"

#include <algorithm>
#include <map>

#include "base/stop_wait.h"
#include "record/from_start_playlist.h"
#include "record/hls_playlist.h"
#include "record/ordered_segment_fetch.h"
#include "record/segment_fetch.h"

namespace tarnwick {
namespace {

// How many live polls the early part may wait for a snapshot that covers the whole gap before
// the live part (about three minutes at the normal pause).
constexpr int kSnapshotPolls = 36;
// How often a fetch of early chunks looks at the deadline after the live part.
constexpr std::chrono::milliseconds kDeadlineCheck{250};

Result<std::string> fetchText(HttpClient& client, const std::string& address) {
  auto answer = client.send(HttpRequest{.url = address});
  if (!answer) return std::unexpected(answer.error());
  if (!answer->succeeded()) {
    return fail("HTTP status " + std::to_string(answer->status));
  }
  return std::move(answer->body);
}

// The URIs of the whole-Space playlist that the master beside the live playlist names.
Result<std::vector<std::string>> readSnapshot(HttpClient& client, const std::string& masterURL) {
  auto master = fetchText(client, masterURL);
  if (!master) return fail(Error::wrap("master playlist: ", master.error()));
  auto variant = variantPlaylistAddress(masterURL, *master);
  if (!variant) return std::unexpected(variant.error());
  auto media = fetchText(client, *variant);
  if (!media) return fail(Error::wrap("whole-Space playlist: ", media.error()));
  auto playlist = readPlaylist(*media);
  if (!playlist) return fail(Error::wrap("whole-Space playlist: ", playlist.error()));
  if (playlist->master) return fail("whole-Space playlist: not a media playlist");
  std::vector<std::string> uris;
  uris.reserve(playlist->segments.size());
  for (PlaylistSegment& segment : playlist->segments) uris.push_back(std::move(segment.uri));
  return uris;
}

}  // namespace

EarlyPartRecorder::EarlyPartRecorder(LiveCapture& capture, RecordingSession& session)
    : capture_(capture), session_(session) {}

EarlyPartRecorder::~EarlyPartRecorder() { finish(); }

std::vector<PlaylistSegment> EarlyPartRecorder::onLivePlaylist(
    const std::string& playlistURL, const std::vector<PlaylistSegment>& listed) {
  if (phase_ == Phase::NotStarted) start(playlistURL, listed);
  {
    std::lock_guard lock(pollMutex_);
    ++polls_;
  }
  pollSignal_.notify_all();
  if (phase_ != Phase::Running) return listed;
  std::vector<PlaylistSegment> live;
  for (const PlaylistSegment& segment : listed) {
    const auto sequence = chunkSequenceNumber(segment.uri);
    if (!sequence || *sequence >= boundary_) live.push_back(segment);
  }
  return live;
}

void EarlyPartRecorder::start(const std::string& playlistURL,
                              const std::vector<PlaylistSegment>& listed) {
  phase_ = Phase::Done;
  std::optional<std::int64_t> first;
  for (const PlaylistSegment& segment : listed) {
    const auto sequence = chunkSequenceNumber(segment.uri);
    if (!sequence) {
      return fallBack("the live chunk names carry no sequence numbers");
    }
    first = std::min(sequence.value(), first.value_or(*sequence));
  }
  if (!first) return fallBack("the live playlist lists no chunks");
  if (*first == 0) return;  // joined at the very start: nothing came before
  if (auto master = masterPlaylistAddress(playlistURL); !master) {
    return fallBack(master.error().message());
  }
  auto held = TempFile::create(session_.workDir(), "tarn-", ".ts", &session_.files(),
                               WorkFiles::Kind::kCapturedAudio);
  if (!held) return fallBack(held.error().message());
  capture_.holdLiveChunks(std::move(*held), *first);
  boundary_ = *first;
  phase_ = Phase::Running;
  worker_.emplace(session_.stopToken(),
                  [this, playlistURL, boundary = *first](std::stop_token stop) {
                    run(stop, playlistURL, boundary);
                  });
}

void EarlyPartRecorder::finish() {
  const auto wait = session_.options().earlyPartWaitAfterLive;
  {
    std::lock_guard lock(pollMutex_);
    if (!liveOver_) deadline_ = std::chrono::steady_clock::now() + wait;
    liveOver_ = true;
  }
  pollSignal_.notify_all();
  if (!worker_) return;
  const auto [from, to] = capture_.earlyPending();
  if (from < to && !session_.stopRequested() && !writeFailure()) {
    session_.console().printf(
        "[+] Waiting up to {} s for {} segment{} of the start of the recording\n",
        std::chrono::ceil<std::chrono::seconds>(wait).count(), to - from,
        to - from == 1 ? "" : "s");
  }
  worker_->join();
}

bool EarlyPartRecorder::pastDeadline() {
  std::lock_guard lock(pollMutex_);
  return liveOver_ && std::chrono::steady_clock::now() >= deadline_;
}

std::optional<std::string> EarlyPartRecorder::writeFailure() const {
  std::lock_guard lock(pollMutex_);
  return writeFailure_;
}

bool EarlyPartRecorder::waitForNextPoll(std::stop_token stop) {
  std::unique_lock lock(pollMutex_);
  const std::uint64_t seen = polls_;
  waitUnlessStopped(pollSignal_, lock, stop, [&] { return liveOver_ || polls_ != seen; });
  return !liveOver_ && !stop.stop_requested();
}

void EarlyPartRecorder::fallBack(const std::string& reason) {
  session_.console().printf("[!] Cannot record from the start ({}); recording from now on\n",
                            reason);
}

void EarlyPartRecorder::run(std::stop_token stop, std::string livePlaylistURL,
                            std::int64_t boundary) {
  auto client = session_.clientFactory()(stop);
  const std::string masterURL = masterPlaylistAddress(livePlaylistURL).value_or("");
  const std::string chunkBase = playlistBaseURL(livePlaylistURL);

  std::map<std::int64_t, std::string> listed;  // every early chunk any snapshot has named
  std::optional<std::int64_t> next;            // the next sequence to write
  std::vector<std::int64_t> lost;              // listed, but failed on every try
  std::string lastError;

  // Writes the chunks from `next` on, many in flight and in order, as far as the snapshots have
  // listed them without a hole (or past holes, when `pastHoles`). What the deadline after the
  // live part leaves unfetched is lost. False when a chunk could not be written: the recording
  // ends there, and nothing more is fetched.
  auto writeListed = [&](bool pastHoles) -> bool {
    std::vector<std::int64_t> sequences;
    std::vector<std::string> addresses;
    for (auto it = listed.lower_bound(*next); it != listed.end() && it->first < boundary; ++it) {
      if (!pastHoles && it->first != *next + static_cast<std::int64_t>(sequences.size())) break;
      sequences.push_back(it->first);
      addresses.push_back(segmentAddress(chunkBase, it->second));
    }
    const SegmentHandlers handlers{
        .fetched = [&](std::size_t position, Segment chunk) -> Status {
          if (auto appended = capture_.appendEarly(chunk, sequences[position]); !appended) {
            std::lock_guard lock(pollMutex_);
            writeFailure_ = appended.error().message();
            return appended;
          }
          return {};
        },
        .missing = [&](std::size_t position, const Error&) { lost.push_back(sequences[position]); },
    };
    const OrderedFetchPlan plan{.concurrency = session_.options().segmentConcurrency,
                                .media = session_.media(),
                                .stop = stop};
    auto transfers = client->concurrentTransfers(plan.concurrency);
    OrderedSegmentFetch fetch(*transfers, plan, handlers);
    for (std::string& address : addresses) fetch.add(MediaSegment{.address = std::move(address)});
    while (!fetch.idle()) {
      if (pastDeadline()) {
        if (!fetch.giveUp("not fetched before the deadline")) return false;
        break;
      }
      // A stop ends the fetch, and the partial save takes over from here.
      if (!fetch.step(kDeadlineCheck)) return !writeFailure();
    }
    if (!sequences.empty()) next = sequences.back() + 1;
    return true;
  };

  for (int poll = 0; poll < kSnapshotPolls; ++poll) {
    if (stop.stop_requested()) return;
    if (poll > 0 && !waitForNextPoll(stop)) break;
    auto snapshot = readSnapshot(*client, masterURL);
    if (!snapshot) {
      lastError = snapshot.error().message();
      continue;
    }
    auto part = earlyPartOf(*snapshot, boundary);
    if (!part) {
      lastError = part.error().message();
      if (!next) break;  // nothing written yet: the plain live recording it is
      continue;
    }
    for (const NumberedChunk& chunk : part->chunks) listed.try_emplace(chunk.sequence, chunk.uri);
    if (!next) {
      if (listed.empty()) continue;
      next = listed.begin()->first;
      capture_.setEarlyPendingFrom(*next);
      // What the snapshot lists, which may have gaps: the span of sequences would overstate it.
      session_.console().printf("[+] Recording from the start: {} earlier segments to fetch\n",
                                std::distance(listed.begin(), listed.lower_bound(boundary)));
    }
    if (!writeListed(false)) return;
    if (*next >= boundary) break;
  }

  if (stop.stop_requested()) return;
  if (!next) {
    fallBack(lastError.empty() ? "the whole-Space playlist lists nothing" : lastError);
  } else {
    std::vector<std::int64_t> missing;
    for (std::int64_t sequence = *next; sequence < boundary; ++sequence) {
      if (!listed.contains(sequence)) missing.push_back(sequence);
    }
    if (!writeListed(true)) return;
    if (stop.stop_requested()) return;
    missing.insert(missing.end(), lost.begin(), lost.end());
    std::ranges::sort(missing);
    missingSegments_ = missing.size();
    if (!missing.empty()) {
      session_.console().printf(
          "\n[!] {} segment{} missing from the start of the recording (sequence {})\n",
          missing.size(), missing.size() == 1 ? "" : "s", describeSequences(missing));
    }
  }
  if (auto released = capture_.releaseHeldLive(); !released) {
    session_.console().printf("[!] {}\n", released.error().message());
  }
}

}  // namespace tarnwick
