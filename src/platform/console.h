// The console as the program meets it: text in and out as UTF-8 on every platform.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::platform {

// Makes the console read and write UTF-8 (the program's messages include Cyrillic text).
void useUtf8Console();

// The program's arguments without the program name, as UTF-8.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace tarnwick::platform
