// What Ctrl+C or a termination request does during a recording. The record command starts
// listening before its first request; the recorders tell this module, as they go, which files
// are temporary and where the captured audio is, and finishing tells it when the recording has
// landed at its output. So an interrupt at any moment leaves either the finished recording with
// its sidecar, or the captured audio and a line saying where it is, and no other temporary file.
#pragma once

#include <functional>
#include <string>

namespace tarnwick::interrupts {

// Starts listening; later calls do nothing until stopListening().
void listen();
// Ends it: from now on an interrupt ends the program the platform's default way.
void stopListening();

// While set, an interrupt runs `saver` instead of the cleanup below; it must end the process
// (the live phase's partial save). Empty: back to the cleanup.
void setSaver(std::function<void()> saver);

// Files an interrupt removes while they are registered.
void addTemporary(const std::string& path);
void dropTemporary(const std::string& path);

// The audio captured so far, which an interrupt keeps and names; "" for none.
void setCapturedAudio(const std::string& path);

// Once a recording lands at `output` (see landed()), an interrupt runs `complete` (it writes
// the sidecar) and ends the program with status 0; until then it keeps the captured audio.
void expectRecordingAt(const std::string& output, std::function<void()> complete);
// Called when a finished file has been moved to `path`.
void landed(const std::string& path);
// The recording that landed is complete; an interrupt has nothing more to do for it.
void forgetRecording();

// Runs `step` whole before any interrupt cleanup starts, or not at all once one has started
// (then it never returns: the cleanup ends the process).
void withoutInterruption(const std::function<void()>& step);

// Registers a temporary file for as long as it lives.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

 private:
  std::string path_;
};

}  // namespace tarnwick::interrupts
