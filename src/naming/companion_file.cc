#include "naming/companion_file.h"

#include <cerrno>
#include <cstring>

#include "naming/output_path.h"

namespace tarnwick::naming {

Result<platform::NamedFile> createCompanionFile(const std::string& path, Console& console) {
  std::string chosen = path;
  std::FILE* file = platform::openNewFile(chosen);
  if (file == nullptr && errno == EEXIST) {
    chosen = stampedPath(path, nowStamp());
    file = platform::openNewFile(chosen);
    if (file != nullptr) console.printf("[*] File exists, using: {}\n", chosen);
  }
  if (file == nullptr) return fail("open " + chosen + ": " + std::strerror(errno));
  return platform::NamedFile{.file = std::unique_ptr<std::FILE, platform::FileCloser>(file),
                             .path = chosen};
}

}  // namespace tarnwick::naming
