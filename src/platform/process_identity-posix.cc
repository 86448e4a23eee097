#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process_identity.h"

namespace tarnwick::platform {
namespace {

// Field 22 of /proc/<pid>/stat, its start in clock ticks since boot; nothing where there is no
// /proc (macOS). The name in field 2 may hold spaces and parentheses: count from the last ')'.
std::optional<std::uint64_t> procStartTime(long pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!file || !std::getline(file, text)) return std::nullopt;
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string field;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::nullopt;
  }
  std::uint64_t start = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), start);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return start;
}

bool exists(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

long currentProcessId() { return static_cast<long>(::getpid()); }

std::optional<ProcessIdentity> processIdentity(long pid) {
  if (!exists(pid)) return std::nullopt;
  return ProcessIdentity{.pid = pid, .startTime = procStartTime(pid).value_or(0)};
}

}  // namespace tarnwick::platform
