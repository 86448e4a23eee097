/*
 * Downloads a replay in three stages: the playlist becomes a list of segments, the segments are
 * fetched concurrently and appended in playlist order to a temporary file, and that file goes to
 * finishCapturedAudio together with the length written so far. Playlist retries are done here,
 * while segment retries are left to fetchSegmentsInOrder, which receives the attempts and first
 * pause in its plan. A lost segment does not end the run: its position travels through
 * FetchedReplay into ReplayOutcome. A replay of which no segment arrived is an error, so finishing
 * is not attempted on it.
 */
#include "record/replay_recorder.h"

#include <fmt/format.h>

#include <vector>

#include "record/hls_playlist.h"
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
    // The separator goes before each position but the first: positions 3 and 7 become "3, 7", and
    // the line then reads "2 segments missing".
    if (!positions.empty()) positions += ", ";
    positions += std::to_string(position);
  }
  console.printf("[!] {} segment{} missing from the recording (positions {})\n", missing.size(),
                 missing.size() == 1 ? "" : "s", positions);
}

// Fetches every segment, many at a time, and appends them to `replay`'s segment file in playlist
// order, printing progress. Returns the positions of the segments that failed for good. The
// order of the recording is decided here alone.
Result<std::vector<std::size_t>> appendSegmentsInOrder(RecordingSession& session,
                                                       HttpClient& client,
                                                       const std::vector<MediaSegment>& segments,
                                                       FetchedReplay& replay,
                                                       const RetryPolicy& retry) {
  const std::size_t total = segments.size();
  Console& console = session.console();
  std::vector<std::size_t> missing;
  // Both handlers capture this function's locals by reference, so they must not be called after it
  // returns.
  const SegmentHandlers handlers{
      .fetched = [&](std::size_t position, Segment segment) -> Status {
        // A failed write is returned as an error instead of being noted in `missing`: the fault
        // lies with the file, not with one segment.
        if (auto written = replay.segments.append(segment.audio); !written) {
          return fail(
              Error::wrap("write segment " + std::to_string(position) + ": ", written.error()));
        }
        // Added only after the append succeeded, so `written` never counts audio that is not in
        // the file.
        replay.written.add(segment.length);
        // Positions count from 0 and the display from 1: position 0 of 12 shows as 1/12.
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
  // The same number sizes the transfers and the plan, so the two must be changed together.
  auto transfers = client.concurrentTransfers(plan.concurrency);
  // An error here abandons the whole fetch. Segments that failed for good do not take this path;
  // they arrive through the `missing` handler and the fetch can still succeed.
  if (auto fetched = fetchSegmentsInOrder(*transfers, segments, plan, handlers); !fetched) {
    return std::unexpected(fetched.error());
  }
  console.print("\n");
  reportMissingSegments(missing, console);
  return missing;
}

// One request for the replay playlist: its segments.
Result<std::vector<MediaSegment>> playlistSegments(HttpClient& client, const std::string& m3u8URL,
                                                   const MediaAccess& media) {
  HttpRequest request{.url = m3u8URL};
  addCookies(request, media.cookies);
  auto answer = client.send(request);
  if (!answer) return std::unexpected(answer.error());
  // An HTTP error page is still an answer to the client, so it has to be turned into an error
  // here; otherwise the retry loop in fetchReplayPlaylist would not see a 404 as a failure to try
  // again.
  if (!answer->succeeded()) {
    return fail(fmt::format("playlist answered with HTTP status {}", answer->status));
  }
  auto playlist = readPlaylist(answer->body);
  if (!playlist) return std::unexpected(playlist.error());
  // A master playlist lists variant streams rather than media segments, so there would be nothing
  // to download from it.
  if (playlist->master) return fail("not a media playlist");
  // Addresses in a playlist may be relative, so they are resolved against the playlist's own
  // address.
  return mediaSegments(*playlist, playlistBaseURL(m3u8URL));
}

}  // namespace

// The first request is made before the loop, so one is sent even when `attempts` is 0 or 1. With
// the default policy the sequence is request, 500 ms, request, 1000 ms, request. There is no pause
// after the last try, and its error is the one returned.
Result<std::vector<MediaSegment>> fetchReplayPlaylist(RecordingSession& session,
                                                      HttpClient& client,
                                                      const std::string& m3u8URL,
                                                      const RetryPolicy& retry) {
  auto segments = playlistSegments(client, m3u8URL, session.media());
  auto pause = retry.firstPause;
  for (int attempt = 1; !segments && attempt < retry.attempts; ++attempt, pause *= 2) {
    // An interrupted pause ends the retries at once and returns the stop itself, not the playlist
    // error that led to the pause.
    if (!session.clock().pause(pause, session.stopToken())) return stopped();
    segments = playlistSegments(client, m3u8URL, session.media());
  }
  return segments;
}

Result<FetchedReplay> fetchReplaySegments(RecordingSession& session, HttpClient& client,
                                          const std::vector<MediaSegment>& segments,
                                          const RetryPolicy& retry) {
  session.console().printf("[+] Total segments to download: {}\n", segments.size());
  auto captured = TempFile::create(session.workDir(), "tarn-", ".ts", &session.files(),
                                   WorkFiles::Kind::kCapturedAudio);
  if (!captured) return std::unexpected(captured.error());
  // `replay` owns the file from here on, before any segment is fetched, because
  // appendSegmentsInOrder writes through it.
  FetchedReplay replay{.segments = std::move(*captured)};
  auto missing = appendSegmentsInOrder(session, client, segments, replay, retry);
  if (!missing) return std::unexpected(missing.error());
  // Nothing to finish: ffmpeg would only fail on an empty file, and there is no audio to keep.
  if (missing->size() == segments.size()) {
    // An empty playlist also gets here, since 0 missing equals 0 listed; it has its own message so
    // that it is not mistaken for failed downloads.
    return fail(segments.empty()
                    ? std::string("no segment could be downloaded: the playlist lists none")
                    : fmt::format("no segment could be downloaded ({} listed)", segments.size()));
  }
  replay.missingSegments = std::move(*missing);
  return replay;
}

// `replay` stays with the caller and is only referred to here, which lets downloadReplay read its
// missing positions afterwards. The tags come from the `metadata` member inside the AudioSpace,
// and a null pointer is passed on as null.
Result<FinishedRecording> finishReplay(RecordingSession& session, HttpClient& client,
                                       FetchedReplay& replay, const std::string& output,
                                       const AudioSpace* metadata, Placement placement) {
  return finishCapturedAudio(session, client,
                             {.segments = replay.segments,
                              .written = replay.written,
                              .output = output,
                              .placement = placement,
                              .space = metadata != nullptr ? &metadata->metadata : nullptr});
}

// Runs the stages in order and returns the first error. The one `retry` policy governs both the
// playlist and the segments, and the output uses finishReplay's default placement, a new file.
Result<ReplayOutcome> downloadReplay(RecordingSession& session, HttpClient& client,
                                     const std::string& m3u8URL, const std::string& output,
                                     const AudioSpace* metadata, const RetryPolicy& retry) {
  auto segments = fetchReplayPlaylist(session, client, m3u8URL, retry);
  if (!segments) return std::unexpected(segments.error());
  auto replay = fetchReplaySegments(session, client, *segments, retry);
  if (!replay) return std::unexpected(replay.error());
  auto finished = finishReplay(session, client, *replay, output, metadata);
  if (!finished) return std::unexpected(finished.error());
  // The positions are moved out last, when `replay` is no longer needed.
  return ReplayOutcome{.missingSegments = std::move(replay->missingSegments),
                       .finished = std::move(*finished)};
}

}  // namespace tarnwick
