#include <fcntl.h>
#ifdef __linux__
#include <linux/close_range.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>

#include "base/stop_wait.h"
#include "platform/output_lines.h"
#include "platform/process.h"
#include "platform/start_signals-posix.h"

extern char** environ;

namespace tarnwick::platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Every descriptor past the standard streams closes at exec, whoever opened it (a library's
// sockets, curl's wake-up pair): the child inherits only what it is given. Async-signal-safe.
void closeOnExecFrom(int first, int openLimit) {
#ifdef __linux__
  if (::syscall(SYS_close_range, first, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  for (int fd = first; fd < openLimit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// What the child's standard output and error are, and whether it leads a process group of its
// own. A descriptor of -1 leaves the stream the program's own.
struct ChildSetup {
  int output = -1;
  int error = -1;
  bool ownProcessGroup = false;
};

// In the forked child, before exec: only async-signal-safe calls. The child gets the signal
// mask and dispositions the program started with, not the interrupt listener's, so that it can
// be stopped like any program; an exec failure goes back through `errorPipe`.
[[noreturn]] void execChild(const char* path, char* const argv[], const StartSignals& start,
                            const ChildSetup& setup, int errorPipe, int openLimit) {
  for (int signal : kChangedSignals) {
    struct sigaction action {};
    action.sa_handler = sigismember(&start.ignored, signal) ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &start.mask, nullptr);
  if (setup.ownProcessGroup) ::setpgid(0, 0);
  const int input = ::open("/dev/null", O_RDONLY);
  if (input >= 0 && input != STDIN_FILENO) {
    ::dup2(input, STDIN_FILENO);
    ::close(input);
  }
  if (setup.output >= 0) ::dup2(setup.output, STDOUT_FILENO);
  if (setup.error >= 0) ::dup2(setup.error, STDERR_FILENO);
  closeOnExecFrom(STDERR_FILENO + 1, openLimit);
  ::execve(path, argv, environ);
  const int error = errno;
  (void)!::write(errorPipe, &error, sizeof error);
  ::_exit(127);
}

// One past the highest descriptor that can be open, for systems without close_range; read before
// the fork, because sysconf is no async-signal-safe call.
int descriptorLimit() {
  const long limit = ::sysconf(_SC_OPEN_MAX);
  return limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
}

// How often the waiting thread looks at the child, its pipes and the stop request: a finish of a
// recording waits for every ffmpeg run.
constexpr int kWaitSliceMilliseconds = 10;
static_assert(kWaitSliceMilliseconds <= kStopCheckInterval.count());

// The child runProcess is waiting for, and whether an interrupt has stopped all children.
std::mutex childMu;
pid_t runningChild = 0;
bool childrenStopped = false;

// Starts the child; its process id or the reason it could not start.
Result<pid_t> startChild(const std::string& path, char* const argv[], const ChildSetup& setup) {
  const StartSignals& start = startSignals();
  const int openLimit = descriptorLimit();
  std::lock_guard guard(childMu);  // a child exists only once it is recorded here
  if (childrenStopped) return fail("fork/exec " + path + ": the program is ending");
  int errorPipe[2];
  if (::pipe(errorPipe) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  ::fcntl(errorPipe[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(errorPipe[1], F_SETFD, FD_CLOEXEC);  // closed by a successful exec
  const pid_t pid = ::fork();
  if (pid == 0) execChild(path.c_str(), argv, start, setup, errorPipe[1], openLimit);
  const int forkError = errno;
  ::close(errorPipe[1]);
  if (pid < 0) {
    ::close(errorPipe[0]);
    return fail("fork/exec " + path + ": " + std::strerror(forkError));
  }
  // Also here, so that the group exists whichever of the two runs first.
  if (setup.ownProcessGroup) ::setpgid(pid, pid);
  int execError = 0;
  ssize_t got = 0;
  while ((got = ::read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(errorPipe[0]);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail("fork/exec " + path + ": " + std::strerror(execError));
  }
  runningChild = pid;
  return pid;
}

// Asks `child` to end, unless stopChildProcesses has taken it over (and may have reaped it).
bool askToEnd(pid_t child) {
  std::lock_guard guard(childMu);
  if (runningChild != child) return false;
  ::kill(child, SIGTERM);
  return true;
}

// A pipe from the child's standard output or error, read without blocking, line by line.
class ChildPipe {
 public:
  explicit ChildPipe(std::function<void(std::string_view)> handler) : lines_(std::move(handler)) {}
  ChildPipe(const ChildPipe&) = delete;
  ChildPipe& operator=(const ChildPipe&) = delete;
  ~ChildPipe() {
    closeEnd(read_);
    closeEnd(write_);
  }

  Status open() {
    int ends[2];
    if (::pipe(ends) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    read_ = ends[0];
    write_ = ends[1];
    ::fcntl(read_, F_SETFD, FD_CLOEXEC);
    ::fcntl(write_, F_SETFD, FD_CLOEXEC);
    ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) | O_NONBLOCK);
    return {};
  }

  int writeEnd() const { return write_; }
  // Once the child has its copy.
  void closeWriteEnd() { closeEnd(write_); }
  // The descriptor to wait on, or -1 once the child closed its end.
  int readEnd() const { return read_; }

  // Reads what is there, up to the end of what the child wrote.
  void readAvailable() {
    char buffer[64 * 1024];
    while (read_ >= 0) {
      const ssize_t got = ::read(read_, buffer, sizeof buffer);
      if (got > 0) {
        lines_.take({buffer, static_cast<std::size_t>(got)});
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) finish();
        return;
      }
    }
  }

  void finish() {
    closeEnd(read_);
    lines_.end();
  }

 private:
  static void closeEnd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  OutputLines lines_;
  int read_ = -1;
  int write_ = -1;
};

// Waits up to one slice for what the pipes bring, and reads it.
void readPipes(std::initializer_list<ChildPipe*> pipes) {
  pollfd waits[2];
  nfds_t count = 0;
  for (ChildPipe* pipe : pipes) {
    if (pipe != nullptr && pipe->readEnd() >= 0) waits[count++] = {pipe->readEnd(), POLLIN, 0};
  }
  if (::poll(waits, count, kWaitSliceMilliseconds) <= 0) return;
  for (ChildPipe* pipe : pipes) {
    if (pipe != nullptr) pipe->readAvailable();
  }
}

}  // namespace

std::optional<std::string> findExecutable(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return isExecutableFile(name) ? std::optional(name) : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (true) {
    const auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty entry would mean the current directory: never search it implicitly.
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Result<ExitStatus> runProcess(const std::string& program, const std::vector<std::string>& args,
                              const ProcessOptions& options) {
  const auto resolved = findExecutable(program);
  if (!resolved) return fail("exec: \"" + program + "\": executable file not found in $PATH");

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::optional<ChildPipe> output;
  std::optional<ChildPipe> error;
  ChildSetup setup{.ownProcessGroup = options.ownProcessGroup};
  for (auto [handler, pipe, end] : {std::tuple(&options.outputLine, &output, &setup.output),
                                    std::tuple(&options.errorLine, &error, &setup.error)}) {
    if (!*handler) continue;
    pipe->emplace(*handler);
    if (auto opened = (*pipe)->open(); !opened) return std::unexpected(opened.error());
    *end = (*pipe)->writeEnd();
  }
  auto pid = startChild(*resolved, argv.data(), setup);
  if (!pid) return std::unexpected(pid.error());
  if (output) output->closeWriteEnd();
  if (error) error->closeWriteEnd();

  // The child is waited for without being reaped, so its id cannot pass to another process
  // while a stop request may still signal it. Its end, its pipes and the stop are polled: a
  // stop only sets its token.
  bool askedToEnd = false;
  while (true) {
    readPipes({output ? &*output : nullptr, error ? &*error : nullptr});
    if (options.whileWaiting) options.whileWaiting();
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOWAIT | WNOHANG) < 0) {
      if (errno == EINTR) continue;
      break;  // reaped already by stopChildProcesses, or gone: waitpid below says which
    }
    if (info.si_pid != 0) break;  // ended; with WNOHANG, 0 means it still runs
    if (!askedToEnd && options.stop.stop_requested()) askedToEnd = askToEnd(*pid);
  }
  // What it wrote before it ended; a descendant that still holds a pipe holds up nothing.
  for (std::optional<ChildPipe>* pipe : {&output, &error}) {
    if (!*pipe) continue;
    (*pipe)->readAvailable();
    (*pipe)->finish();
  }
  {
    std::lock_guard guard(childMu);
    runningChild = 0;
  }
  int status = 0;
  int waited = 0;
  while ((waited = ::waitpid(*pid, &status, 0)) < 0 && errno == EINTR) {
  }
  const int waitError = errno;
  if (askedToEnd) return fail(program + " stopped: the recording was interrupted");
  if (waited < 0) return fail(std::string("wait: ") + std::strerror(waitError));
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

void stopChildProcesses() {
  pid_t child = 0;
  {
    std::lock_guard guard(childMu);
    childrenStopped = true;
    child = runningChild;
  }
  if (child == 0) return;
  ::kill(child, SIGTERM);
  // Whoever reaps it, it is gone once this returns (ECHILD: runProcess reaped it already). One
  // that ignores the request for two seconds is killed.
  for (int waited = 0; waited < 200; ++waited) {
    const pid_t ended = ::waitpid(child, nullptr, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) return;
    ::usleep(10'000);
  }
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

Status openBrowser(const std::string& address) {
  const char* browser = std::getenv("BROWSER");
#ifdef __APPLE__
  const std::string opener = browser != nullptr && *browser != '\0' ? browser : "open";
#else
  const std::string opener = browser != nullptr && *browser != '\0' ? browser : "xdg-open";
#endif
  auto status = runProcess(opener, {address});
  if (!status) return fail(status.error());
  if (!status->success()) return fail(opener + " failed to open " + address);
  return {};
}

bool startedFromFileManager() { return false; }

}  // namespace tarnwick::platform
