#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/process.h"

extern char** environ;

namespace tarnwick::platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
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

Result<ExitStatus> runProcess(const std::string& program, const std::vector<std::string>& args) {
  const auto resolved = findExecutable(program);
  if (!resolved) return fail("exec: \"" + program + "\": executable file not found in $PATH");

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawnError =
      posix_spawn(&pid, resolved->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    return fail("fork/exec " + *resolved + ": " + std::strerror(spawnError));
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string("wait: ") + std::strerror(errno));
  }
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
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
