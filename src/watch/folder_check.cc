/*
 * Finds out whether a folder can take a recording by trying, in this order: the folder exists, a
 * file can be made in it, enough space is free. The first failure is the answer.
 */
#include "watch/folder_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/file_path.h"
#include "platform/files.h"
#include "platform/process_identity.h"
#include "watch/watch_events.h"

namespace tarnwick::watch {

namespace fs = std::filesystem;

std::optional<std::string> folderProblem(const std::string& folder, std::uintmax_t spaceNeeded) {
  std::error_code error;
  const fs::path path = filePath(folder);
  if (!fs::is_directory(path, error)) return "the folder " + folder + " is gone";
  // A file of our own, made and removed: the only sure test of writing.
  const std::string probe =
      pathText(path / filePath(".tarnwick-probe-" + std::to_string(platform::currentProcessId())));
  std::unique_ptr<std::FILE, platform::FileCloser> file(platform::openNewFile(probe));
  if (!file) {
    // Saved at once, since building the message could change errno. A probe name already taken
    // (EEXIST) is not reported as a problem.
    const int code = errno;
    if (code != EEXIST) return "cannot write in " + folder + ": " + std::strerror(code);
  }
  // Closed before the removal, as Windows may refuse to delete an open file.
  file.reset();
  removeFileQuietly(probe);
  const fs::space_info space = fs::space(path, error);
  // When the free space cannot be read, the folder passes; exactly `spaceNeeded` bytes are enough.
  if (!error && space.available < spaceNeeded) {
    return "only " + fileSizeText(space.available) + " free in " + folder +
           ", and a recording needs " + fileSizeText(spaceNeeded);
  }
  return std::nullopt;
}

}  // namespace tarnwick::watch
