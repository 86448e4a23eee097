#include "app/recording_interrupts.h"

#include <string>
#include <vector>

#include "base/text.h"
#include "platform/process.h"

namespace tarnwick {
namespace {

[[noreturn]] void endAtOnce(WorkFiles& files, Console& console) {
  // Said first: stopping a running ffmpeg may let the recording's own thread go on printing.
  const std::vector<std::string> audio = files.audioToName();
  if (!audio.empty()) {
    console.printf("\n[-] Interrupted again; captured audio kept in {}\n", joined(audio, ", "));
  } else {
    console.line("\n[-] Interrupted again");
  }
  platform::stopChildProcesses();
  files.removeTemporaries();
  platform::endProcess(1);
}

}  // namespace

std::unique_ptr<platform::InterruptSubscription> stopOnInterrupt(RecordingSession& session) {
  return platform::subscribeToInterrupts(
      [&session] { session.requestStop(); },
      [&session] { endAtOnce(session.files(), session.console()); });
}

}  // namespace tarnwick
