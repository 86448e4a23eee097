// Running and finding programs, opening addresses, and where the program was started from.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnwick::platform {

// Full path of `name` found on the executable search path, or nothing.
// A file of that name in the current directory counts only when the search path leads to it.
std::optional<std::string> findExecutable(const std::string& name);

// How a child process ended.
struct ExitStatus {
  int code = 0;    // exit code when it exited
  int signal = 0;  // non-zero when a signal ended it (POSIX)
  bool success() const { return code == 0 && signal == 0; }
};

// Runs `program` (looked up on the search path) with `args`, each passed unchanged as one
// argument, never through a shell. Standard input reads end of input; standard output and
// error are the program's own. Waits for the child to end. A stop requested through `stop`
// while it runs asks the child to end and makes the result an error: what it wrote is unfinished.
Result<ExitStatus> runProcess(const std::string& program, const std::vector<std::string>& args,
                              std::stop_token stop = {});

// For an interrupt that ends the program at once: stops the child that runProcess is running,
// waits for it, and lets no new child start, so that nothing writes files after they are gone.
void stopChildProcesses();

// Opens `address` in the default web browser and waits for the opener to end.
Status openBrowser(const std::string& address);

// True when the parent process is the graphical file manager (a double-click start).
bool startedFromFileManager();

}  // namespace tarnwick::platform
