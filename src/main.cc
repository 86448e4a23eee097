// The program's entry: make sure ffmpeg is there, then parse the command line and run the
// chosen command. The process ends with status 0 whatever the command reported.
#include <iostream>
#include <string>
#include <vector>

#include "cli/ffmpeg_check.h"
#include "cli/list_command.h"
#include "cli/record_command.h"
#include "base/settings.h"
#include "cli/tarnwick_commands.h"
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  platform::useUtf8Console();
  const bool haveFFmpeg = checkFFmpeg(std::cin, std::cout, [](const std::string& address) {
    (void)platform::openBrowser(address);  // a browser that fails to open changes nothing
  });
  if (!haveFFmpeg) return 0;

  loadEnvironmentSettings(mutableSettings());
  runCommandLine(platform::commandLineArguments(argc, argv), mutableSettings(), runRecordCommand,
                 runListCommand, std::cout, std::cerr);
  return 0;
}
