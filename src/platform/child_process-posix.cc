#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/start_signals-posix.h"

extern char** environ;

namespace tarnwick::platform {
namespace {

std::string errorText(int code) { return std::strerror(code); }

class PosixChildProcess final : public ChildProcess {
 public:
  explicit PosixChildProcess(pid_t pid) : pid_(pid) {}

  // A child still running when its watcher goes keeps running on its own; it is no zombie of
  // ours for long, since this program is ending too.
  ~PosixChildProcess() override = default;

  std::optional<ExitStatus> exitStatus() override {
    if (ended_) return ended_;
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) return std::nullopt;
    if (got < 0) {
      ended_ = ExitStatus{.code = 127};  // not ours to wait for: nothing more will come
    } else if (WIFSIGNALED(status)) {
      ended_ = ExitStatus{.code = 0, .signal = WTERMSIG(status)};
    } else {
      ended_ = ExitStatus{.code = WEXITSTATUS(status)};
    }
    return ended_;
  }

  void interrupt() override {
    if (!ended_) ::kill(pid_, SIGINT);
  }

  long id() const override { return pid_; }

 private:
  pid_t pid_;
  std::optional<ExitStatus> ended_;
};

// Frees the spawn attributes and file actions however the start goes.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child gets its standard streams and nothing else the program has open (the watch's
// connections, curl's wake-up pair), whoever opened them.
void inheritOnlyStandardStreams(SpawnSetup& setup) {
#ifdef __APPLE__
  short flags = 0;
  posix_spawnattr_getflags(&setup.attributes, &flags);
  posix_spawnattr_setflags(&setup.attributes, flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> startChildProcess(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        const std::string& logFile) {
  const StartSignals& start = startSignals();
  SpawnSetup setup;
  // Its own process group (0: the child's id), and the signal state the program started with
  // rather than the interrupt listener's.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigmask(&setup.attributes, &start.mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : kChangedSignals) {
    if (!sigismember(&start.ignored, signal)) sigaddset(&defaults, signal);
  }
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The log is opened here, not in the child, so that a log that cannot be written is an error
  // of the start rather than a child that dies unseen; as every file beside a recording, never
  // through a link nor as anything but a plain file.
  std::FILE* log = openForAppending(logFile);
  if (log == nullptr) return fail("cannot open the log " + logFile + ": " + errorText(errno));
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, ::fileno(log), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, ::fileno(log), STDERR_FILENO);
  inheritOnlyStandardStreams(setup);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int error =
      ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  std::fclose(log);
  if (error != 0) return fail("cannot start " + program + ": " + errorText(error));
  return std::make_unique<PosixChildProcess>(pid);
}

Result<std::string> ownExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return fail("cannot find the program's own file: " + errorText(errno));
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace tarnwick::platform
