// Downloading a Space's replay from its media playlist into the finished audio file.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "record/hls_playlist.h"
#include "record/capture_finish.h"
#include "record/ffmpeg_finish.h"
#include "record/recording_session.h"
#include "record/temp_file.h"
#include "record/written_audio.h"
#include "service/http_client.h"
#include "service/records.h"

namespace tarnwick {

// How often a failed segment is fetched before it counts as missing, and the first pause
// between tries (each later pause is twice the one before).
struct RetryPolicy {
  int attempts = 3;
  std::chrono::milliseconds firstPause{500};
};

// What a finished replay download tells its caller.
struct ReplayOutcome {
  // Positions (from 0) of the segments that failed for good and are missing from the output.
  std::vector<std::size_t> missingSegments;
  FinishedRecording finished;
};

// A replay's segments gathered in a temporary file of the working directory, not finished yet.
struct FetchedReplay {
  TempFile segments;  // captured audio until finishReplay() has dealt with it
  WrittenAudio written;
  std::vector<std::size_t> missingSegments;
};

// The segments of the replay's media playlist. A failed fetch (transport error, a
// status outside 200-299, no playlist) is tried again as `retry` says: a replay's playlist may
// answer 404 for a while after the replay is announced.
Result<std::vector<MediaSegment>> fetchReplayPlaylist(RecordingSession& session,
                                                      HttpClient& client,
                                                      const std::string& m3u8URL,
                                                      const RetryPolicy& retry = {});

// Fetches every segment in order (without ID3 tags) into a temporary file.
Result<FetchedReplay> fetchReplaySegments(RecordingSession& session, HttpClient& client,
                                          const std::vector<MediaSegment>& segments,
                                          const RetryPolicy& retry = {});

// Finishes `replay` into `output` (see finishCapturedAudio). `metadata` may be null: then there
// are no tags and no cover.
Result<FinishedRecording> finishReplay(RecordingSession& session, HttpClient& client,
                                       FetchedReplay& replay, const std::string& output,
                                       const AudioSpace* metadata,
                                       Placement placement = Placement::kNewFile);

// fetchReplayPlaylist, fetchReplaySegments and finishReplay into `output`.
Result<ReplayOutcome> downloadReplay(RecordingSession& session, HttpClient& client,
                                     const std::string& m3u8URL, const std::string& output,
                                     const AudioSpace* metadata, const RetryPolicy& retry = {});

}  // namespace tarnwick
