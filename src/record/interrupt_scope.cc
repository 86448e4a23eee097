#include "record/interrupt_scope.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "base/console.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace tarnwick::interrupts {
namespace {

struct State {
  std::function<void()> saver;
  std::vector<std::string> temporaries;
  std::string capturedAudio;
  std::string expectedOutput;
  std::function<void()> complete;
  bool landed = false;
};

// `stateMu` guards `state` for moments; `stepMu` is held by a step that must not be cut in two
// and, for good, by the cleanup once it starts.
std::mutex stateMu;
std::recursive_mutex stepMu;  // the saver finishes files while the cleanup holds it
State state;
std::unique_ptr<platform::InterruptListener> listener;
std::mutex listenerMu;

State snapshot() {
  std::lock_guard guard(stateMu);
  return state;
}

void removeFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) std::remove(path.c_str());
}

[[noreturn]] void cleanUp() {
  stepMu.lock();  // held until the process ends: no step of the recording runs any more
  const State now = snapshot();
  if (now.saver) now.saver();      // ends the process
  platform::stopChildProcesses();  // a finishing ffmpeg must not write after the files are gone
  removeFiles(now.temporaries);
  if (now.landed && now.complete) {
    console::line("\n[!] Interrupted; the recording was already finished");
    if (!now.capturedAudio.empty()) std::remove(now.capturedAudio.c_str());
    now.complete();
    platform::endProcess(0);
  }
  if (!now.capturedAudio.empty()) {
    console::printf(
        "\n[-] Interrupted before the recording was finished; captured audio kept in {}\n",
        now.capturedAudio);
  } else {
    console::line("\n[-] Interrupted before anything was recorded");
  }
  platform::endProcess(1);
}

// The user gave up waiting for the first interrupt's work: end now, keeping the audio.
[[noreturn]] void endAtOnce() {
  const State now = snapshot();
  // Said first: stopping a running ffmpeg may let the first interrupt's work end the process.
  if (!now.capturedAudio.empty()) {
    console::printf("\n[-] Interrupted again; captured audio kept in {}\n", now.capturedAudio);
  } else {
    console::line("\n[-] Interrupted again");
  }
  platform::stopChildProcesses();
  removeFiles(now.temporaries);
  platform::endProcess(1);
}

}  // namespace

void listen() {
  std::lock_guard guard(listenerMu);
  if (!listener) listener = platform::listenForInterrupts(cleanUp, endAtOnce);
}

void stopListening() {
  std::unique_ptr<platform::InterruptListener> stopped;
  {
    std::lock_guard guard(listenerMu);
    stopped = std::move(listener);
  }
  if (stopped) stopped->stop();
}

void setSaver(std::function<void()> saver) {
  std::lock_guard guard(stateMu);
  state.saver = std::move(saver);
}

void addTemporary(const std::string& path) {
  std::lock_guard guard(stateMu);
  state.temporaries.push_back(path);
}

void dropTemporary(const std::string& path) {
  std::lock_guard guard(stateMu);
  auto& list = state.temporaries;
  if (auto at = std::find(list.begin(), list.end(), path); at != list.end()) list.erase(at);
}

void setCapturedAudio(const std::string& path) {
  std::lock_guard guard(stateMu);
  state.capturedAudio = path;
}

void expectRecordingAt(const std::string& output, std::function<void()> complete) {
  std::lock_guard guard(stateMu);
  state.expectedOutput = output;
  state.complete = std::move(complete);
  state.landed = false;
}

void landed(const std::string& path) {
  std::lock_guard guard(stateMu);
  if (!state.expectedOutput.empty() && path == state.expectedOutput) state.landed = true;
}

void forgetRecording() { expectRecordingAt("", {}); }

void withoutInterruption(const std::function<void()>& step) {
  std::lock_guard guard(stepMu);
  step();
}

TemporaryFile::TemporaryFile(std::string path) : path_(std::move(path)) {
  if (!path_.empty()) addTemporary(path_);
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) dropTemporary(path_);
}

}  // namespace tarnwick::interrupts
