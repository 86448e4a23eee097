#include "record/ffmpeg_finish.h"

#include <fmt/format.h>

#include <filesystem>

#include "platform/process.h"
#include "record/output_path.h"

namespace tarnwick {

AudioTags AudioTags::of(const SpaceMetadata& space) {
  const CreatorLegacy& creator = space.creatorResults.result.legacy;
  return {.title = space.title, .artist = creator.screenName, .composer = creator.name};
}

std::vector<std::string> ffmpegArguments(const std::string& input, const std::string& output,
                                         const AudioTags& tags) {
  std::vector<std::string> args = {"-y", "-i", input};
  const bool cover = !tags.coverPath.empty();
  if (cover) args.insert(args.end(), {"-i", tags.coverPath});
  args.insert(args.end(), {"-c", "copy"});
  if (cover) {
    args.insert(args.end(), {"-map", "0", "-map", "1", "-disposition:v:0", "attached_pic"});
  }
  if (!tags.title.empty()) args.insert(args.end(), {"-metadata", "title=" + tags.title});
  if (!tags.artist.empty()) args.insert(args.end(), {"-metadata", "artist=" + tags.artist});
  if (!tags.composer.empty()) args.insert(args.end(), {"-metadata", "composer=" + tags.composer});
  args.push_back(output);
  return args;
}

Status runFFmpegWithCover(const std::string& input, const std::string& output,
                          const AudioTags& tags) {
  auto status = platform::runProcess("ffmpeg", ffmpegArguments(input, output, tags));
  if (!status) return std::unexpected(status.error());
  if (status->signal != 0) return fail(fmt::format("signal: {}", status->signal));
  if (status->code != 0) {
    const auto code = static_cast<unsigned>(status->code);
    return fail(code >= 65536 ? fmt::format("exit status 0x{:x}", code)
                              : fmt::format("exit status {}", code));
  }
  return {};
}

Status finishRecording(const std::string& input, const std::string& output, const AudioTags& tags) {
  const record::PathParts parts = record::splitExtension(output);
  const std::string staging = parts.base + ".tarn-finishing" + parts.extension;
  auto finished = runFFmpegWithCover(input, staging, tags);
  std::error_code error;
  if (!finished) {
    std::filesystem::remove(staging, error);
    return finished;
  }
  std::filesystem::rename(staging, output, error);
  if (error) {
    const std::string why = error.message();
    std::filesystem::remove(staging, error);
    return fail("rename " + staging + " " + output + ": " + why);
  }
  return {};
}

}  // namespace tarnwick
