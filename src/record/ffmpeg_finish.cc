#include "record/ffmpeg_finish.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "record/interrupt_scope.h"
#include "record/output_path.h"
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

namespace {

// A name of this process beside `output`, made exclusively so that a second recording into the
// same output never shares it.
Result<std::string> stagingPathFor(const std::string& output) {
  const std::filesystem::path target(output);
  const record::PathParts parts = record::splitExtension(target.filename().string());
  auto staging = TempFile::create(target.parent_path().string(), parts.base + ".tarn-finishing-",
                                  parts.extension);
  if (!staging) return std::unexpected(staging.error());
  (void)staging->close();  // ffmpeg writes it anew
  return staging->path();
}

Status runIntoStaging(const std::string& input, const std::string& staging, const AudioTags& tags) {
  auto finished = runFFmpegWithCover(input, staging, tags);
  if (finished || tags.coverPath.empty()) return finished;
  console::printf("[!] Finishing with the cover art failed ({}); finishing without it\n",
                  finished.error().message());
  AudioTags withoutCover = tags;
  withoutCover.coverPath.clear();
  return runFFmpegWithCover(input, staging, withoutCover);
}

// Moves the finished file to `output`. A file that cannot take its place because something
// appeared there is kept under its own name; after any other failure it is removed.
Status moveIntoPlace(const std::string& staging, const std::string& output, Placement placement) {
  std::error_code error;
  if (placement == Placement::kReplaceExisting) {
    std::filesystem::rename(staging, output, error);
    if (!error) return {};
    const std::string why = error.message();
    std::filesystem::remove(staging, error);
    return fail("rename " + staging + " " + output + ": " + why);
  }
  auto moved = platform::moveWithoutReplacing(staging, output);
  if (moved) return {};
  if (moved.error().alreadyExists) {
    return fail(output + " appeared while the recording was being finished; it is kept as " +
                staging);
  }
  std::filesystem::remove(staging, error);
  return fail(moved.error().error);
}

}  // namespace

Status finishRecording(const std::string& input, const std::string& output, const AudioTags& tags,
                       Placement placement) {
  auto staging = stagingPathFor(output);
  if (!staging) return std::unexpected(staging.error());
  interrupts::addTemporary(*staging);
  std::error_code ignored;
  if (auto finished = runIntoStaging(input, *staging, tags); !finished) {
    std::filesystem::remove(*staging, ignored);
    interrupts::dropTemporary(*staging);
    return finished;
  }
  Status placed;
  interrupts::withoutInterruption([&] {
    placed = moveIntoPlace(*staging, output, placement);
    interrupts::dropTemporary(*staging);  // moved, or kept as the finished recording
    if (placed) interrupts::landed(output);
  });
  return placed;
}

void reportKeptAudio(const std::string& path) {
  console::printf("[!] The captured audio is kept in {}\n", path);
}

}  // namespace tarnwick
