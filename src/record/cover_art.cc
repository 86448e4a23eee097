#include "record/cover_art.h"

#include <filesystem>

#include "base/console.h"
#include "record/interrupt_scope.h"
#include "record/segment_fetch.h"
#include "record/temp_file.h"

namespace tarnwick {

std::string fetchCoverArt(HttpClient& client, const SpaceMetadata& space, const std::string& cwd,
                          const std::string& segmentsPath, std::chrono::milliseconds timeLimit) {
  const std::string& picture = space.creatorResults.result.legacy.profileImageURLHTTPS;
  if (picture.empty()) return {};
  const std::string coverPath = coverPathFor(cwd, segmentsPath);
  interrupts::addTemporary(coverPath);
  if (auto cover = downloadProfileImage(client, picture, coverPath, timeLimit); !cover) {
    console::printf("[!] Warning: failed to download cover art: {}\n", cover.error().message());
    removeCoverArt(coverPath);
    return {};
  }
  return coverPath;
}

void removeCoverArt(const std::string& coverPath) {
  if (coverPath.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(coverPath, ignored);
  interrupts::dropTemporary(coverPath);
}

}  // namespace tarnwick
