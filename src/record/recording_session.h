// Everything one recording works with, handed down from the record command: its options, whom it
// speaks for, how it reaches the network, where it keeps its files, and the request to stop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "base/clock.h"
#include "base/console.h"
#include "base/error.h"
#include "record/segment_fetch.h"
#include "record/segment_keys.h"
#include "record/work_files.h"
#include "service/credentials.h"
#include "service/endpoints.h"
#include "service/graphql_catalogue.h"
#include "service/graphql_errors.h"
#include "service/http_client.h"
#include "service/replay_wait.h"

namespace tarnwick {

// Once a live Space ends, how long the start of a --from-start recording may still take.
inline constexpr std::chrono::seconds kEarlyPartWaitAfterLive{60};

struct RecordingOptions {
  // After a live Space ends, how long to wait for its replay: one poll for every 5 seconds of it
  // (at least one), each after the poll interval.
  std::int64_t replayWaitSec = kDefaultReplayWaitSec;
  // Live recordings: also save the live chat and the chat history.
  bool withChat = false;
  // Live recordings: also record the part of the Space before joining.
  bool fromStart = false;
  // The pause between the polls of the live phase and of the replay wait.
  std::chrono::duration<double> pollInterval{5.0};
  // Replay segments and early chunks fetched at once.
  std::size_t segmentConcurrency = 16;
  // Once the live part is over, the start of a --from-start recording gets this long: what is
  // still missing then is reported missing, and the recording finishes.
  std::chrono::milliseconds earlyPartWaitAfterLive = kEarlyPartWaitAfterLive;
  // The live chat ends after this long without a chat message.
  std::chrono::milliseconds liveChatQuiet{30'000};
  // PEM file of trusted CAs for the chat's WebSocket; "" for the system's.
  std::string caBundle;
  // Also say what is routine: the service's "Dependency: Unspecified" beside its data.
  bool verbose = false;
};

class RecordingSession {
 public:
  // Without `graphQL`, the session uses the built-in queries and keeps nothing it learns.
  RecordingSession(RecordingOptions options, ServiceEndpoints endpoints, Credentials credentials,
                   HttpClientFactory makeClient, std::string workDir, Console& console,
                   Clock& clock = systemClock(),
                   std::shared_ptr<GraphQLCatalogue> graphQL = nullptr);
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  const RecordingOptions& options() const { return options_; }
  const ServiceEndpoints& endpoints() const { return endpoints_; }
  // The user's cookies, or a guest. Used by the thread that runs the recording.
  Credentials& credentials() { return credentials_; }
  // The service's query ids and feature switches, shared by every lookup of the recording.
  GraphQLCatalogue& graphQL() { return *graphQL_; }
  // What the service's GraphQL answers say beside their data, said once in the recording.
  GraphQLErrorNotes& graphQLErrors() { return graphQLErrors_; }
  // What segment and playlist requests carry.
  const MediaAccess& media() const { return media_; }
  // The keys of encrypted chunks, each fetched once in the recording.
  SegmentKeys& segmentKeys() { return segmentKeys_; }
  // The working folder: segment files and covers go there.
  const std::string& workDir() const { return workDir_; }
  Clock& clock() { return clock_; }
  // Where the recording tells the user what it does; safe from every thread of the recording.
  Console& console() const { return console_; }
  WorkFiles& files() { return files_; }

  // A client whose transfers end at a stop request. One per thread.
  std::unique_ptr<HttpClient> client() const { return makeClient_(stop_.get_token()); }
  // A client that a stop request leaves alone: for saving what was captured after the stop.
  std::unique_ptr<HttpClient> clientForSaving() const { return makeClient_(std::stop_token()); }
  // Makes clients that end their transfers at a stop through the token given, for work on a
  // thread with a stop of its own (which the session's stop must reach).
  const HttpClientFactory& clientFactory() const { return makeClient_; }

  // Ctrl+C, a termination request, or a recording that cannot go on: every transfer, pause and
  // ffmpeg run of the recording ends, and the recorders return.
  void requestStop() { stop_.request_stop(); }
  bool stopRequested() const { return stop_.stop_requested(); }
  std::stop_token stopToken() const { return stop_.get_token(); }

 private:
  const RecordingOptions options_;
  const ServiceEndpoints endpoints_;
  Credentials credentials_;
  const MediaAccess media_;
  const HttpClientFactory makeClient_;
  const std::string workDir_;
  Console& console_;
  Clock& clock_;
  const std::shared_ptr<GraphQLCatalogue> graphQL_;
  GraphQLErrorNotes graphQLErrors_{console_, options_.verbose};
  SegmentKeys segmentKeys_{media_, endpoints_, console_};
  std::stop_source stop_;
  WorkFiles files_{stop_.get_token()};
};

// The error of a step cut short by a stop request; the caller looks at the session, not at it.
inline std::unexpected<Error> stopped() { return fail("stopped"); }

}  // namespace tarnwick
