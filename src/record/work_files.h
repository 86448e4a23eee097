// The files a recording keeps while it runs: segment files and covers in the working folder, the
// finishing file beside the output. Each removes itself when its owner is done with it; this
// registry knows them all, so that
// - a second Ctrl+C, which ends the program at once, can remove them and name the captured audio;
// - audio captured when a stop came is kept, to be named, unless the recording had already
//   landed at its output.
#pragma once

#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnwick {

class WorkFiles {
 public:
  enum class Kind {
    kTemporary,      // removed when done with
    kCapturedAudio,  // audio not yet in a finished file: kept when the recording is stopped
  };

  explicit WorkFiles(std::stop_token stop = {}) : stop_(std::move(stop)) {}

  void add(const std::string& path, Kind kind);
  void drop(const std::string& path);

  // The recording is to land at `output`; landed() tells when it has.
  void expectRecordingAt(const std::string& output);
  // A finished file has been moved to `path`.
  void landed(const std::string& path);
  bool recordingLanded() const;

  // Captured audio whose owner is done with it, dropped from the registry: true when it is to
  // stay (a stop came before the recording landed); it is then listed by keptAudio().
  bool releaseCapturedAudio(const std::string& path);
  // Captured audio kept by releaseCapturedAudio, to be named to the user.
  std::vector<std::string> keptAudio() const;

  // For an end at once: the captured audio, kept or still in use, which stays and is to be named.
  std::vector<std::string> audioToName() const;
  // For an end at once: removes every temporary file now.
  void removeTemporaries();

 private:
  struct Entry {
    std::string path;
    Kind kind;
  };

  const std::stop_token stop_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  std::vector<std::string> kept_;
  std::string expectedOutput_;
  bool landed_ = false;
};

}  // namespace tarnwick
