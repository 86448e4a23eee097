// Running and finding programs, opening addresses, and where the program was started from.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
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

// A line that a child writes longer than this comes in pieces of this size.
inline constexpr std::size_t kChildLineMaxBytes = 16 * 1024;

// How runProcess runs a child, beyond its program and arguments.
struct ProcessOptions {
  // A stop requested here while the child runs asks it to end, and makes the result an error:
  // what it wrote is unfinished.
  std::stop_token stop;
  // With one of these set, the child's standard output, or standard error, goes to a pipe
  // instead of the program's own stream, and each line it writes (without its line end) is
  // handed over on the waiting thread as it comes. Both pipes are read at once, so a child that
  // fills one never waits for the other to be read.
  std::function<void(std::string_view line)> outputLine;
  std::function<void(std::string_view line)> errorLine;
  // Called on the waiting thread while the child runs, at least every 50 ms.
  std::function<void()> whileWaiting;
  // The child starts in a process group of its own, so the terminal's Ctrl+C reaches only this
  // program, which decides what the child gets.
  bool ownProcessGroup = false;
};

// Runs `program` (looked up on the search path) with `args`, each passed unchanged as one
// argument, never through a shell, and waits for it to end. Standard input reads end of input;
// standard output and error are the program's own unless `options` takes them.
Result<ExitStatus> runProcess(const std::string& program, const std::vector<std::string>& args,
                              const ProcessOptions& options = {});

// For an interrupt that ends the program at once: stops the child that runProcess is running,
// waits for it, and lets no new child start, so that nothing writes files after they are gone.
void stopChildProcesses();

// Opens `address` in the default web browser and waits for the opener to end.
Status openBrowser(const std::string& address);

// True when the parent process is the graphical file manager (a double-click start).
bool startedFromFileManager();

}  // namespace tarnwick::platform
