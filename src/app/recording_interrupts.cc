#include "app/recording_interrupts.h"

#include "app/record_command.h"
#include "base/console.h"
#include "platform/process.h"

namespace tarnwick {
namespace {

std::string joined(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
  return text;
}

[[noreturn]] void endAtOnce(WorkFiles& files) {
  // Said first: stopping a running ffmpeg may let the recording's own thread go on printing.
  const std::vector<std::string> audio = files.audioToName();
  if (!audio.empty()) {
    console::printf("\n[-] Interrupted again; captured audio kept in {}\n", joined(audio));
  } else {
    console::line("\n[-] Interrupted again");
  }
  platform::stopChildProcesses();
  files.removeTemporaries();
  platform::endProcess(1);
}

}  // namespace

std::unique_ptr<platform::InterruptSubscription> stopOnInterrupt(RecordingSession& session) {
  return platform::subscribeToInterrupts([&session] { session.requestStop(); },
                                         [&session] { endAtOnce(session.files()); });
}

CommandOutcome finishStoppedRecording(RecordingSession& session, const std::string& output,
                                      const AudioSpace& space) {
  if (session.files().recordingLanded()) {
    console::line("\n[!] Interrupted; the recording was already finished");
    return writeMetadataSidecar(output, space);
  }
  const std::vector<std::string> kept = session.files().keptAudio();
  if (!kept.empty()) {
    console::printf(
        "\n[-] Interrupted before the recording was finished; captured audio kept in {}\n",
        joined(kept));
  } else {
    console::line("\n[-] Interrupted before anything was recorded");
  }
  return CommandOutcome::kFailed;
}

}  // namespace tarnwick
