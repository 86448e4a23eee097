// Programs that run beside this one for a long time, each with its own log file, watched
// without blocking: the watch starts one recording per Space this way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace tarnwick::platform {

// A started child. Each runs in a process group of its own, so the terminal's Ctrl+C reaches
// only this program, which passes it on with interrupt().
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // How it ended, or nothing while it runs. Never blocks.
  virtual std::optional<ExitStatus> exitStatus() = 0;
  // Passes the child one interrupt, as Ctrl+C would (SIGINT; on Windows a Ctrl+Break event).
  virtual void interrupt() = 0;
  virtual long id() const = 0;
};

// Starts `program` (a path) with `args`, each passed unchanged as one argument, with standard
// input reading end of input and standard output and error appended to `logFile` (created if
// missing). The child inherits the environment and gets the signal state this program started
// with.
Result<std::unique_ptr<ChildProcess>> startChildProcess(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        const std::string& logFile);

// The full path of this program's own executable file.
Result<std::string> ownExecutablePath();

}  // namespace tarnwick::platform
