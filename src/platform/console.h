// The console as the program meets it: text in and out as UTF-8 on every platform.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::platform {

// Makes the console read and write UTF-8 (the program's messages include Cyrillic text), when
// the program's standard streams use it, and sets it back as it was when the program ends, on
// every way out: a return from main, exit(), endProcess() and an interrupt that ends the program
// the platform's default way. Call first thing in main, before any thread starts.
void useUtf8Console();

// Sets the console back as useUtf8Console() found it, at once; later calls do nothing. For a
// way out that skips what exit() runs.
void restoreConsole();

// The program's arguments without the program name, as UTF-8.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace tarnwick::platform
