#include "record/replay_recorder.h"

#include <fmt/format.h>

#include <vector>

#include "record/cover_art.h"
#include "record/ffmpeg_finish.h"
#include "record/hls_playlist.h"
#include "record/id3.h"
#include "record/ordered_segment_fetch.h"
#include "record/segment_fetch.h"

namespace tarnwick {
namespace {

// Names the segments that could not be fetched, so a recording with gaps is never passed off
// as whole.
void reportMissingSegments(const std::vector<std::size_t>& missing, Console& console) {
  if (missing.empty()) return;
  std::string positions;
  for (std::size_t position : missing) {
    if (!positions.empty()) positions += ", ";
    positions += std::to_string(position);
  }
  console.printf("[!] {} segment{} missing from the recording (positions {})\n", missing.size(),
                 missing.size() == 1 ? "" : "s", positions);
}

// Fetches every segment, many at a time, and appends them to `out` in playlist order, printing
// progress. Returns the positions of the segments that failed for good. The order of the
// recording is decided here alone.
Result<std::vector<std::size_t>> appendSegmentsInOrder(RecordingSession& session,
                                                       HttpClient& client,
                                                       const std::vector<std::string>& addresses,
                                                       TempFile& out, const RetryPolicy& retry) {
  const std::size_t total = addresses.size();
  Console& console = session.console();
  std::vector<std::size_t> missing;
  const SegmentHandlers handlers{
      .fetched = [&](std::size_t position, std::string segment) -> Status {
        if (auto written = out.append(stripID3Tags(segment)); !written) {
          return fail(
              Error::wrap("write segment " + std::to_string(position) + ": ", written.error()));
        }
        console.counter(fmt::format("[+] Downloaded: {}/{}", position + 1, total));
        return {};
      },
      .missing =
          [&](std::size_t position, const Error& error) {
            console.printf("\n[!] Error downloading segment {}: {}\n", position, error.message());
            missing.push_back(position);
          },
  };
  const OrderedFetchPlan plan{
      .concurrency = session.options().segmentConcurrency,
      .attempts = retry.attempts,
      .firstPause = retry.firstPause,
      .media = session.media(),
      .stop = session.stopToken(),
  };
  auto transfers = client.concurrentTransfers(plan.concurrency);
  if (auto fetched = fetchSegmentsInOrder(*transfers, addresses, plan, handlers); !fetched) {
    return std::unexpected(fetched.error());
  }
  console.print("\n");
  reportMissingSegments(missing, console);
  return missing;
}

// One request for the replay playlist: its segment addresses.
Result<std::vector<std::string>> playlistSegmentAddresses(HttpClient& client,
                                                          const std::string& m3u8URL,
                                                          const MediaAccess& media) {
  HttpRequest request{.url = m3u8URL};
  addCookies(request, media.cookies);
  auto answer = client.send(request);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->succeeded()) {
    return fail(fmt::format("playlist answered with HTTP status {}", answer->status));
  }
  auto playlist = readPlaylist(answer->body);
  if (!playlist) return std::unexpected(playlist.error());
  if (playlist->master) return fail("not a media playlist");
  const std::string base = playlistBaseURL(m3u8URL);
  std::vector<std::string> addresses;
  addresses.reserve(playlist->segmentURIs.size());
  for (const std::string& uri : playlist->segmentURIs) {
    addresses.push_back(segmentAddress(base, uri));
  }
  return addresses;
}

}  // namespace

Result<std::vector<std::string>> fetchReplayPlaylist(RecordingSession& session, HttpClient& client,
                                                     const std::string& m3u8URL,
                                                     const RetryPolicy& retry) {
  auto addresses = playlistSegmentAddresses(client, m3u8URL, session.media());
  auto pause = retry.firstPause;
  for (int attempt = 1; !addresses && attempt < retry.attempts; ++attempt, pause *= 2) {
    if (!session.clock().pause(pause, session.stopToken())) return stopped();
    addresses = playlistSegmentAddresses(client, m3u8URL, session.media());
  }
  return addresses;
}

Result<FetchedReplay> fetchReplaySegments(RecordingSession& session, HttpClient& client,
                                          const std::vector<std::string>& addresses,
                                          const RetryPolicy& retry) {
  session.console().printf("[+] Total segments to download: {}\n", addresses.size());
  auto segments = TempFile::create(session.workDir(), "tarn-", ".ts", &session.files(),
                                   WorkFiles::Kind::kCapturedAudio);
  if (!segments) return std::unexpected(segments.error());
  FetchedReplay replay{.segments = std::move(*segments)};
  auto missing = appendSegmentsInOrder(session, client, addresses, replay.segments, retry);
  if (!missing) return std::unexpected(missing.error());
  // Nothing to finish: ffmpeg would only fail on an empty file, and there is no audio to keep.
  if (missing->size() == addresses.size()) {
    return fail(addresses.empty()
                    ? std::string("no segment could be downloaded: the playlist lists none")
                    : fmt::format("no segment could be downloaded ({} listed)", addresses.size()));
  }
  replay.missingSegments = std::move(*missing);
  return replay;
}

Status finishReplay(RecordingSession& session, HttpClient& client, FetchedReplay& replay,
                    const std::string& output, const AudioSpace* metadata, Placement placement) {
  TempFile& segments = replay.segments;
  Status finished = segments.close();
  if (finished) {
    AudioTags tags;
    std::optional<TempFile> cover;
    if (metadata != nullptr) {
      tags = AudioTags::of(metadata->metadata);
      cover = fetchCoverArt(client, metadata->metadata, session.workDir(), segments.path(),
                            session.files(), session.console());
      if (cover) tags.coverPath = cover->path();
    }
    finished = finishRecording(segments.path(), output, tags, session.files(), session.console(),
                               session.stopToken(), placement);
  }
  if (finished) {
    segments.remove();
  } else if (!session.stopRequested()) {
    reportKeptAudio(segments.path(),
                    session.console());  // downloaded audio is never deleted by a failed finish
    segments.keep();
  }
  return finished;
}

Result<ReplayOutcome> downloadReplay(RecordingSession& session, HttpClient& client,
                                     const std::string& m3u8URL, const std::string& output,
                                     const AudioSpace* metadata, const RetryPolicy& retry) {
  auto addresses = fetchReplayPlaylist(session, client, m3u8URL, retry);
  if (!addresses) return std::unexpected(addresses.error());
  auto replay = fetchReplaySegments(session, client, *addresses, retry);
  if (!replay) return std::unexpected(replay.error());
  if (auto finished = finishReplay(session, client, *replay, output, metadata); !finished) {
    return std::unexpected(finished.error());
  }
  return ReplayOutcome{.missingSegments = std::move(replay->missingSegments)};
}

}  // namespace tarnwick
