#include "watch/watch_events.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"

namespace tarnwick::watch {
namespace {

using Json = nlohmann::json;

void printJson(Console& console, const Json& event) { console.line(toCompactJson(event)); }

}  // namespace

std::string durationText(std::chrono::seconds length) {
  const long long total = std::max<long long>(0, length.count());
  const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  if (hours > 0) return fmt::format("{}h{:02}m{:02}s", hours, minutes, seconds);
  if (minutes > 0) return fmt::format("{}m{:02}s", minutes, seconds);
  return fmt::format("{}s", seconds);
}

std::string fileSizeText(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  double size = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (size >= 1024 && unit + 1 < std::size(kUnits)) {
    size /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", size, kUnits[unit]);
}

void WatchEvents::watching(std::size_t users, double intervalSeconds) const {
  if (json_)
    return printJson(console_,
                     {{"event", "watching"}, {"users", users}, {"interval", intervalSeconds}});
  console_.printf("[watch] Watching {} user(s), polling every {} s\n", users, intervalSeconds);
}

void WatchEvents::noSuchUser(const std::string& screenName) const {
  if (json_) return printJson(console_, {{"event", "no_such_user"}, {"user", screenName}});
  console_.printf("[watch] @{}: no such user\n", screenName);
}

void WatchEvents::live(const std::string& screenName, const std::string& title,
                       const std::string& file) const {
  if (json_) {
    return printJson(console_,
                     {{"event", "live"}, {"user", screenName}, {"title", title}, {"file", file}});
  }
  console_.printf("[watch] @{} is live: \"{}\" -> {}\n", screenName, title, file);
}

void WatchEvents::finished(const std::string& file, std::chrono::seconds duration,
                           std::uint64_t bytes) const {
  if (json_) {
    return printJson(
        console_,
        {{"event", "finished"}, {"file", file}, {"seconds", duration.count()}, {"bytes", bytes}});
  }
  console_.printf("[watch] {} finished ({}, {})\n", file, durationText(duration),
                  fileSizeText(bytes));
}

void WatchEvents::failed(const std::string& file, const std::string& cause) const {
  if (json_) return printJson(console_, {{"event", "failed"}, {"file", file}, {"cause", cause}});
  console_.printf("[watch] {} failed: {}\n", file, cause);
}

void WatchEvents::partialSaved(const std::string& file, const std::string& partial) const {
  if (json_)
    return printJson(console_, {{"event", "partial"}, {"file", file}, {"partial", partial}});
  console_.printf("[watch] {} interrupted; partial recording saved to {}\n", file, partial);
}

void WatchEvents::rateLimited(std::chrono::seconds wait) const {
  if (json_) return printJson(console_, {{"event", "rate_limited"}, {"wait", wait.count()}});
  console_.printf("[watch] rate limited, waiting {} s\n", wait.count());
}

void WatchEvents::retrying(const std::string& cause, std::chrono::seconds wait) const {
  if (json_)
    return printJson(console_, {{"event", "retrying"}, {"cause", cause}, {"wait", wait.count()}});
  console_.printf("[watch] the service failed ({}), trying again in {} s\n", cause, wait.count());
}

void WatchEvents::problem(const std::string& text) const {
  if (json_) return printJson(console_, {{"event", "problem"}, {"text", text}});
  console_.printf("[watch] {}\n", text);
}

void WatchEvents::notice(const std::string& text) const {
  if (json_) return printJson(console_, {{"event", "notice"}, {"text", text}});
  console_.printf("[watch] {}\n", text);
}

void WatchEvents::stopping(std::size_t recordings) const {
  if (json_) return printJson(console_, {{"event", "stopping"}, {"recordings", recordings}});
  console_.printf("[watch] Stopping; waiting for {} recording(s) to save what they have\n",
                  recordings);
}

}  // namespace tarnwick::watch
