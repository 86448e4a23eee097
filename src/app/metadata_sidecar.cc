/*
 * Writes a Space's record to a new file beside its recording. Each failure goes both to the
 * console and into the returned value, so the caller can carry on and decide the command's result
 * itself.
 */
#include "app/metadata_sidecar.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "naming/companion_file.h"

namespace tarnwick {

SidecarWritten writeMetadataSidecar(const std::string& output, const AudioSpace& space,
                                    Console& console) {
  SidecarWritten written;
  const auto failed = [&](std::string failure) {
    console.printf("[-] {}\n", failure);
    written.failure = std::move(failure);
  };
  auto created = naming::createSidecarFile(output, console);
  if (!created) {
    failed("Error creating metadata file: " + created.error().message());
    return written;
  }
  // Set before the write, so a file that exists but could not be filled still has its path beside
  // the failure.
  written.path = created->path;
  std::FILE* file = created->file.release();
  const std::string line = toSidecarJson(space) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
    failed("Error writing metadata: write " + written.path + ": " + std::strerror(errno));
  }
  // Closing flushes buffered bytes, so a full disk may show only here.
  if (std::fclose(file) != 0) {
    failed("Error closing metadata file: close " + written.path + ": " + std::strerror(errno));
  }
  return written;
}

}  // namespace tarnwick
