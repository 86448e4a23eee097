#include "platform/console.h"

namespace tarnwick::platform {

// Terminals here already speak UTF-8, and arguments arrive as the bytes the user typed.
void useUtf8Console() {}
void restoreConsole() {}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace tarnwick::platform
