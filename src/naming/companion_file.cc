/*
 * Creates the files beside a recording without replacing what is already there. Both creators
 * share createNewFile and differ only in the name tried first and in where the time stamp goes in
 * the second one. The caller owns the open file through the returned NamedFile, whose path tells
 * which name was used.
 */
#include "naming/companion_file.h"

#include <cerrno>
#include <cstring>
#include <functional>

#include "naming/output_path.h"

namespace tarnwick::naming {
namespace {

// `path` made new, or else the name `stamped` gives for a fresh time stamp.
Result<platform::NamedFile> createNewFile(
    const std::string& path, const std::function<std::string(std::string_view)>& stamped,
    Console& console) {
  std::string chosen = path;
  std::FILE* file = platform::openNewFile(chosen);
  // Only a taken name leads to a second attempt; a failure of another kind is returned at once.
  // The stamped name is tried a single time, so if it is taken too, the call fails and the error
  // names it.
  if (file == nullptr && errno == EEXIST) {
    chosen = stamped(nowStamp());
    file = platform::openNewFile(chosen);
    if (file != nullptr) console.printf("[*] File exists, using: {}\n", chosen);
  }
  if (file == nullptr) return fail("open " + chosen + ": " + std::strerror(errno));
  return platform::NamedFile{.file = std::unique_ptr<std::FILE, platform::FileCloser>(file),
                             .path = chosen};
}

}  // namespace

Result<platform::NamedFile> createCompanionFile(const std::string& path, Console& console) {
  // The stamp goes before the extension: talk.txt becomes talk_20250131-235959.txt.
  return createNewFile(
      path, [&path](std::string_view stamp) { return stampedPath(path, stamp); }, console);
}

std::string sidecarPath(const std::string& output) { return output + ".json"; }

std::string stampedSidecarPath(const std::string& output, std::string_view stamp) {
  return output + "." + std::string(stamp) + ".json";
}

Result<platform::NamedFile> createSidecarFile(const std::string& output, Console& console) {
  return createNewFile(
      sidecarPath(output),
      [&output](std::string_view stamp) { return stampedSidecarPath(output, stamp); }, console);
}

}  // namespace tarnwick::naming
