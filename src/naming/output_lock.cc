#include "naming/output_lock.h"

#include <fmt/format.h>

#include <optional>

#include "naming/output_path.h"

namespace tarnwick::naming {
namespace {

// Stamped names tried after the name asked for, before giving up.
constexpr int kStampedNames = 100;

}  // namespace

OutputLock::OutputLock(std::string path, platform::FileLock lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

OutputLock::~OutputLock() { lock_.releaseAndRemove(); }

Result<OutputLock> holdOutputName(const std::string& output,
                                  const std::function<bool(const std::string&)>& exists,
                                  const std::function<std::string()>& stamp, Console& console) {
  std::string candidate = output;
  std::string stampText;
  bool heldByAnother = false;  // why the name asked for was not taken
  for (int n = 0; n <= kStampedNames; ++n) {
    if (n == 1) stampText = stamp();
    if (n >= 1) {
      candidate = stampedPath(output, n == 1 ? stampText : fmt::format("{}-{}", stampText, n));
    }
    auto taken = platform::FileLock::tryTake(outputLockPath(candidate), candidate);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) {  // another recording holds it
      heldByAnother = heldByAnother || n == 0;
      continue;
    }
    OutputLock lock(candidate, std::move(**taken));
    // A recording of that name may have finished meanwhile, or something else appeared there.
    if (exists(candidate)) continue;
    if (n == 0) return lock;
    if (heldByAnother) {
      console.printf("[*] Another recording is writing {}, using: {}\n", output, candidate);
    } else {
      console.printf("[*] File exists, using: {}\n", candidate);
    }
    return lock;
  }
  return fail(
      fmt::format("{} and {} stamped names beside it are all taken", output, kStampedNames));
}

}  // namespace tarnwick::naming
