// The program's entry: make sure ffmpeg is there (unless a shell asks for completion), then
// parse the command line and run the chosen command. The process ends with status 1 when a failure
// was reported (ffmpeg missing, a parser error, a failed command), else 0.
#include <iostream>
#include <string>
#include <vector>

#include "app/ffmpeg_check.h"
#include "app/list_command.h"
#include "app/record_command.h"
#include "app/settings.h"
#include "app/tarnwick_commands.h"
#include "app/watch_command.h"
#include "base/terminal_console.h"
#include "platform/cache_folder.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  platform::ignoreWriteFailureSignals();
  platform::useUtf8Console();
  // Shell completion, which never runs ffmpeg, skips the check and its dialogue.
  const auto haveFFmpeg = [] {
    return checkFFmpeg(std::cin, std::cout, [](const std::string& address) {
      (void)platform::openBrowser(address);  // a browser that fails to open changes nothing
    });
  };

  Settings settings;
  loadEnvironmentSettings(settings);
  if (auto cache = platform::programCacheFolder()) {
    settings.graphQLCacheFile = *cache / kGraphQLCacheFileName;
  }
  // The one console of the run: every command says everything through it.
  TerminalConsole console;
  const auto onConsole = [&console](CommandOutcome (*command)(const Settings&, Console&)) {
    return [&console, command](const Settings& s) { return command(s, console); };
  };
  return runCommandLine(platform::commandLineArguments(argc, argv), settings,
                        onConsole(runRecordCommand), onConsole(runListCommand), std::cout,
                        std::cerr, onConsole(runWatchCommand), haveFFmpeg);
}
