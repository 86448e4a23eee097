// The program's entry: make sure ffmpeg is there, then parse the command line and run the
// chosen command. The process ends with status 1 when a failure was reported (ffmpeg missing,
// a parser error, a failed command), else 0.
#include <iostream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "cli/ffmpeg_check.h"
#include "cli/list_command.h"
#include "cli/record_command.h"
#include "cli/tarnwick_commands.h"
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  platform::useUtf8Console();
  const bool haveFFmpeg = checkFFmpeg(std::cin, std::cout, [](const std::string& address) {
    (void)platform::openBrowser(address);  // a browser that fails to open changes nothing
  });
  if (!haveFFmpeg) return 1;

  loadEnvironmentSettings(mutableSettings());
  return runCommandLine(platform::commandLineArguments(argc, argv), mutableSettings(),
                        runRecordCommand, runListCommand, std::cout, std::cerr);
}
