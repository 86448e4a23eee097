// The watch's report: one line per event, as text for people ("[watch] ...", outside text
// escaped) or, with --json, as one JSON object per line for scripts.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/console.h"

namespace tarnwick::watch {

class WatchEvents {
 public:
  WatchEvents(Console& console, bool json) : console_(console), json_(json) {}

  void watching(std::size_t users, double intervalSeconds) const;
  void noSuchUser(const std::string& screenName) const;
  void live(const std::string& screenName, const std::string& title, const std::string& file) const;
  void finished(const std::string& file, std::chrono::seconds duration, std::uint64_t bytes) const;
  void failed(const std::string& file, const std::string& cause) const;
  void partialSaved(const std::string& file, const std::string& partial) const;
  void rateLimited(std::chrono::seconds wait) const;
  void retrying(const std::string& cause, std::chrono::seconds wait) const;
  // Something that went wrong without stopping the watch ("user 12 is live in ...").
  void problem(const std::string& text) const;
  // Something worth knowing that went right ("The service's UserByScreenName query moved; ...").
  void notice(const std::string& text) const;
  void stopping(std::size_t recordings) const;

 private:
  Console& console_;
  bool json_;
};

// "45s", "12m05s", "1h02m03s".
std::string durationText(std::chrono::seconds length);
// "512 bytes", "3.4 KB", "14.2 MB", "1.3 GB".
std::string fileSizeText(std::uint64_t bytes);

}  // namespace tarnwick::watch
