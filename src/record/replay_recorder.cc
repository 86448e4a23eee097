#include "record/replay_recorder.h"

#include <thread>
#include <vector>

#include "base/console.h"
#include "record/cover_art.h"
#include "record/ffmpeg_finish.h"
#include "record/hls_playlist.h"
#include "record/id3.h"
#include "record/interrupt_scope.h"
#include "record/segment_fetch.h"
#include "record/temp_file.h"
#include "service/service_requests.h"

namespace tarnwick {
namespace {

Result<std::string> fetchWithRetries(HttpClient& client, const std::string& address,
                                     const RetryPolicy& retry) {
  auto pause = retry.firstPause;
  for (int attempt = 1;; ++attempt) {
    auto segment = downloadSegment(client, address);
    if (segment || attempt >= retry.attempts) return segment;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

// Names the segments that could not be fetched, so a recording with gaps is never passed off
// as whole.
void reportMissingSegments(const std::vector<std::size_t>& missing) {
  if (missing.empty()) return;
  std::string positions;
  for (std::size_t position : missing) {
    if (!positions.empty()) positions += ", ";
    positions += std::to_string(position);
  }
  console::printf("[!] {} segment{} missing from the recording (positions {})\n", missing.size(),
                  missing.size() == 1 ? "" : "s", positions);
}

// Fetches every segment and appends it to `out` in playlist order, printing progress. Returns
// the positions of the segments that failed for good. The order of the recording is decided
// here alone, so fetching ahead can be added in this one place.
Result<std::vector<std::size_t>> appendSegmentsInOrder(HttpClient& client,
                                                       const std::vector<std::string>& addresses,
                                                       TempFile& out, const RetryPolicy& retry) {
  const std::size_t total = addresses.size();
  std::vector<std::size_t> missing;
  for (std::size_t position = 0; position < total; ++position) {
    auto segment = fetchWithRetries(client, addresses[position], retry);
    if (!segment) {
      console::printf("\n[!] Error downloading segment {}: {}\n", position,
                      segment.error().message());
      missing.push_back(position);
      continue;
    }
    if (auto written = out.append(stripID3Tags(*segment)); !written) {
      return fail(Error::wrap("write segment " + std::to_string(position) + ": ", written.error()));
    }
    console::printf("\r[+] Downloaded: {}/{}", position + 1, total);
  }
  console::print("\n");
  reportMissingSegments(missing);
  return missing;
}

}  // namespace

Result<FetchedReplay> fetchReplay(HttpClient& client, const std::string& m3u8URL,
                                  const RetryPolicy& retry) {
  HttpRequest request{.url = m3u8URL};
  addCookies(request);
  auto answer = client.send(request);
  if (!answer) return std::unexpected(answer.error());
  auto playlist = readPlaylist(answer->body);
  if (!playlist) return std::unexpected(playlist.error());
  if (playlist->master) return fail("not a media playlist");

  const std::string base = playlistBaseURL(m3u8URL);
  std::vector<std::string> addresses;
  addresses.reserve(playlist->segmentURIs.size());
  for (const std::string& uri : playlist->segmentURIs) {
    addresses.push_back(segmentAddress(base, uri));
  }
  console::printf("[+] Total segments to download: {}\n", addresses.size());

  auto cwd = workingDirectory();
  if (!cwd) return std::unexpected(cwd.error());
  Result<TempFile> segments = fail("no segment file");
  interrupts::withoutInterruption([&] {
    segments = TempFile::create(*cwd, "tarn-", ".ts");
    if (segments) interrupts::setCapturedAudio(segments->path());
  });
  if (!segments) return std::unexpected(segments.error());
  FetchedReplay replay{.cwd = *cwd, .segments = std::move(*segments)};

  auto missing = appendSegmentsInOrder(client, addresses, replay.segments, retry);
  if (!missing) {
    interrupts::withoutInterruption([&] {
      replay.segments.remove();
      interrupts::setCapturedAudio("");
    });
    return std::unexpected(missing.error());
  }
  replay.missingSegments = std::move(*missing);
  return replay;
}

Status finishReplay(HttpClient& client, FetchedReplay& replay, const std::string& output,
                    const AudioSpace* metadata, Placement placement) {
  const std::string segmentsPath = replay.segments.path();
  Status finished = replay.segments.close();
  if (finished) {
    AudioTags tags;
    if (metadata != nullptr) {
      tags = AudioTags::of(metadata->metadata);
      tags.coverPath = fetchCoverArt(client, metadata->metadata, replay.cwd, segmentsPath);
    }
    finished = finishRecording(segmentsPath, output, tags, placement);
    removeCoverArt(tags.coverPath);
  }
  interrupts::withoutInterruption([&] {
    if (finished) {
      replay.segments.remove();
    } else {
      reportKeptAudio(segmentsPath);  // downloaded audio is never deleted by a failed finish
    }
    interrupts::setCapturedAudio("");
  });
  return finished;
}

Result<ReplayOutcome> downloadReplay(HttpClient& client, const std::string& m3u8URL,
                                     const std::string& output, const AudioSpace* metadata,
                                     const RetryPolicy& retry) {
  auto replay = fetchReplay(client, m3u8URL, retry);
  if (!replay) return std::unexpected(replay.error());
  if (auto finished = finishReplay(client, *replay, output, metadata); !finished) {
    return std::unexpected(finished.error());
  }
  return ReplayOutcome{.missingSegments = std::move(replay->missingSegments)};
}

}  // namespace tarnwick
