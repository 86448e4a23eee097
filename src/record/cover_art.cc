/*
 * Downloads the picture of a Space's creator into a temporary file for use as cover art. A cover
 * is optional, so each failure in storeCover comes back as an error that fetchCoverArt turns into
 * a warning and an empty result.
 */
#include "record/cover_art.h"

#include "record/segment_fetch.h"

namespace tarnwick {
namespace {

Result<TempFile> storeCover(HttpClient& client, const std::string& pictureURL,
                            const std::string& coverPath, WorkFiles& files,
                            std::chrono::milliseconds timeLimit) {
  // Downloaded before the file is created, so a failed download leaves no file behind.
  auto picture = downloadProfileImage(client, pictureURL, timeLimit);
  if (!picture) return std::unexpected(picture.error());
  auto cover = TempFile::createAt(coverPath, &files);
  if (!cover) return std::unexpected(cover.error());
  if (auto written = cover->append(*picture); !written) return std::unexpected(written.error());
  // Closing is checked too, since a write can fail as late as that.
  if (auto closed = cover->close(); !closed) return std::unexpected(closed.error());
  return cover;
}

}  // namespace

std::optional<TempFile> fetchCoverArt(HttpClient& client, const SpaceMetadata& space,
                                      const std::string& workDir, const std::string& segmentsPath,
                                      WorkFiles& files, Console& console,
                                      std::chrono::milliseconds timeLimit) {
  const std::string& picture = space.creatorResults.result.legacy.profileImageURLHTTPS;
  // Having no picture is no failure, so there is no warning.
  if (picture.empty()) return std::nullopt;
  auto cover = storeCover(client, picture, coverPathFor(workDir, segmentsPath), files, timeLimit);
  if (!cover) {
    console.printf("[!] Warning: failed to download cover art: {}\n", cover.error().message());
    return std::nullopt;
  }
  // Moved out, so the caller now owns the file and must hold the value while its path is in use.
  return std::move(*cover);
}

}  // namespace tarnwick
