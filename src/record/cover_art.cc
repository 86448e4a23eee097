#include "record/cover_art.h"

#include <filesystem>

#include "base/console.h"
#include "record/segment_fetch.h"
#include "record/temp_file.h"

namespace tarnwick {

std::string fetchCoverArt(HttpClient& client, const SpaceMetadata& space, const std::string& cwd,
                          const std::string& segmentsPath) {
  const std::string& picture = space.creatorResults.result.legacy.profileImageURLHTTPS;
  if (picture.empty()) return {};
  const std::string coverPath = coverPathFor(cwd, segmentsPath);
  if (auto cover = downloadProfileImage(client, picture, coverPath); !cover) {
    console::printf("[!] Warning: failed to download cover art: {}\n", cover.error().message());
    removeCoverArt(coverPath);
    return {};
  }
  return coverPath;
}

void removeCoverArt(const std::string& coverPath) {
  std::error_code ignored;
  if (!coverPath.empty()) std::filesystem::remove(coverPath, ignored);
}

}  // namespace tarnwick
