#include "record/ffmpeg_finish.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/file_path.h"
#include "naming/output_path.h"
#include "platform/files.h"
#include "platform/process.h"
#include "record/temp_file.h"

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
                          const AudioTags& tags, std::stop_token stop) {
  auto status = platform::runProcess("ffmpeg", ffmpegArguments(input, output, tags), stop);
  if (!status) return std::unexpected(status.error());
  if (status->signal != 0) return fail(fmt::format("signal: {}", status->signal));
  if (status->code != 0) {
    const auto code = static_cast<unsigned>(status->code);
    return fail(code >= 65536 ? fmt::format("exit status 0x{:x}", code)
                              : fmt::format("exit status {}", code));
  }
  return {};
}

namespace {

// A file of this process beside `output`, made exclusively so that a second recording into the
// same output never shares it; ffmpeg writes it anew.
Result<TempFile> stagingFileFor(const std::string& output, WorkFiles& files) {
  const std::filesystem::path target = filePath(output);
  const naming::PathParts parts = naming::splitExtension(pathText(target.filename()));
  auto staging = TempFile::create(pathText(target.parent_path()), parts.base + ".tarn-finishing-",
                                  parts.extension, &files);
  if (!staging) return std::unexpected(staging.error());
  (void)staging->close();
  return staging;
}

Status runIntoStaging(const std::string& input, const std::string& staging, const AudioTags& tags,
                      Console& console, std::stop_token stop) {
  auto finished = runFFmpegWithCover(input, staging, tags, stop);
  if (finished || tags.coverPath.empty() || stop.stop_requested()) return finished;
  console.printf("[!] Finishing with the cover art failed ({}); finishing without it\n",
                 finished.error().message());
  AudioTags withoutCover = tags;
  withoutCover.coverPath.clear();
  return runFFmpegWithCover(input, staging, withoutCover, stop);
}

// Moves the finished file to `output`. A file that cannot take its place because something
// appeared there is kept under its own name; after any other failure it goes.
Status moveIntoPlace(TempFile& staging, const std::string& output, Placement placement) {
  if (placement == Placement::kReplaceExisting) {
    std::error_code error;
    std::filesystem::rename(filePath(staging.path()), filePath(output), error);
    if (error) return fail("rename " + staging.path() + " " + output + ": " + error.message());
    staging.keep();  // it is the output now
    return {};
  }
  auto moved = platform::moveWithoutReplacing(staging.path(), output);
  if (moved) {
    staging.keep();
    return {};
  }
  if (!moved.error().alreadyExists) return fail(moved.error().error);
  staging.keep();
  return fail(output + " appeared while the recording was being finished; it is kept as " +
              staging.path());
}

}  // namespace

Status finishRecording(const std::string& input, const std::string& output, const AudioTags& tags,
                       WorkFiles& files, Console& console, std::stop_token stop,
                       Placement placement) {
  auto staging = stagingFileFor(output, files);
  if (!staging) return std::unexpected(staging.error());
  if (auto finished = runIntoStaging(input, staging->path(), tags, console, stop); !finished) {
    return finished;  // the staging file goes with it
  }
  Status placed = moveIntoPlace(*staging, output, placement);
  if (placed) files.landed(output);
  return placed;
}

void reportKeptAudio(const std::string& path, Console& console) {
  console.printf("[!] The captured audio is kept in {}\n", path);
}

}  // namespace tarnwick
