// The watch's report: one line per event, as text for people ("[watch] ...", outside text
// escaped) or, with --json, as one JSON object per line for scripts. Every event about a Space
// names its host and the Space's id.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"

namespace tarnwick::watch {

// Whose Space an event is about.
struct SpaceRef {
  std::string host;  // screen name, without "@"
  std::string spaceId;
};

// How a recording that ended went, for the finished event.
struct FinishedRecording {
  std::string file;
  std::chrono::seconds ranFor{0};      // how long its process ran
  std::optional<double> audioSeconds;  // the audio it holds, when the recording said
  std::uint64_t bytes = 0;
};

class WatchEvents {
 public:
  WatchEvents(Console& console, bool json) : console_(console), json_(json) {}

  void watching(std::size_t users, double intervalSeconds) const;
  void noSuchUser(const std::string& screenName) const;
  // `earlier` names what an earlier recording of the same Space saved before the watch stopped
  // it, "" for a first recording.
  void live(const SpaceRef& space, const std::string& title, const std::string& file,
            const std::string& earlier) const;
  void finished(const SpaceRef& space, const FinishedRecording& recording) const;
  // A recording whose file lacks some of the audio it captured; `cause` says what and where that
  // audio is kept.
  void incomplete(const SpaceRef& space, const std::string& file,
                  std::optional<double> audioSeconds, const std::string& cause) const;
  void failed(const SpaceRef& space, const std::string& file, const std::string& cause) const;
  void partialSaved(const SpaceRef& space, const std::string& file,
                    const std::string& partial) const;
  // A recording that ended with an earlier watch (a reboot, a kill): what it may have left.
  void lost(const SpaceRef& space, const std::string& file,
            const std::vector<std::string>& leftovers) const;
  // A recording started by an earlier watch that still runs: this one waits for its end.
  void adopted(const SpaceRef& space, const std::string& file, long pid) const;
  void rateLimited(std::chrono::seconds wait) const;
  void retrying(const std::string& cause, std::chrono::seconds wait) const;
  // Something that went wrong without stopping the watch ("user 12 is live in ...").
  void problem(const std::string& text) const;
  // Something worth knowing that went right ("The service's UserByScreenName query moved; ...").
  void notice(const std::string& text) const;
  // Nothing happened for a while: the watch still runs.
  void heartbeat(std::size_t users, const std::string& lastPoll) const;
  void stopping(std::size_t recordings) const;
  void waitingFor(const SpaceRef& space, const std::string& file) const;
  void interruptedAgain(const SpaceRef& space, const std::string& file,
                        std::chrono::seconds waited) const;
  // What ends the watch.
  void fatal(const std::string& text) const;

 private:
  Console& console_;
  bool json_;
};

// "45s", "12m05s", "1h02m03s".
std::string durationText(std::chrono::seconds length);
// "512 bytes", "3.4 KB", "14.2 MB", "1.3 GB".
std::string fileSizeText(std::uint64_t bytes);

}  // namespace tarnwick::watch
