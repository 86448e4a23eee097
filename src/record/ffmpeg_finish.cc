#include "record/ffmpeg_finish.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "base/file_path.h"
#include "naming/output_path.h"
#include "platform/files.h"
#include "record/temp_file.h"

namespace tarnwick {
namespace {

// ffmpeg's words for the errors of a write that no second run can mend.
constexpr std::string_view kWriteFailures[] = {"No space left on device", "File too large",
                                               "Input/output error"};
constexpr std::string_view kNoSpace = kWriteFailures[0];

std::string seconds(AudioSeconds length) { return fmt::format("{:.1f} s", length.count()); }

// A file of this process beside `output`, made exclusively so that a second recording into the
// same output never shares it; ffmpeg writes it anew.
Result<TempFile> stagingFileFor(const std::string& output, WorkFiles& files) {
  const std::filesystem::path target = filePath(output);
  const naming::PathParts parts = naming::splitExtension(pathText(target.filename()));
  auto staging = TempFile::create(pathText(target.parent_path()), parts.base + ".tarn-finishing-",
                                  parts.extension, &files);
  if (!staging) return std::unexpected(staging.error());
  (void)staging->close();  // ffmpeg writes it anew
  return staging;
}

bool wroteNothing(const FFmpegReport& report) {
  return std::ranges::none_of(kWriteFailures,
                              [&](std::string_view words) { return report.said(words); });
}

// The cover is what failed when ffmpeg's error names its file, or its stream: the second one of
// the output when the input holds one audio stream (a capture with video has more).
bool coverFailed(const FFmpegReport& report, const FinishJob& job) {
  const std::string& coverPath = job.tags.coverPath;
  const bool audioOnly = job.media == CapturedMedia::kAudio;
  return !coverPath.empty() && wroteNothing(report) &&
         (report.said(coverPath) ||
          (audioOnly && (report.said("stream 0:1") || report.said("stream #1"))));
}

Error finishFailure(const FFmpegReport& report, const std::string& staging) {
  if (report.said(kNoSpace)) {
    return Error(noSpaceLeftOn(pathText(filePath(staging).parent_path())));
  }
  return report.failure();
}

// ffmpeg into `staging`, once more without the cover when the cover made it fail.
Result<FFmpegReport> runIntoStaging(const FinishJob& job, const std::string& staging,
                                    Console& console, std::stop_token interrupt) {
  auto report = runFFmpegWithCover(job.input, staging, job.tags, console, interrupt, job.media);
  if (!report || report->succeeded() || !coverFailed(*report, job)) return report;
  console.printf("[!] Finishing with the cover art failed: {}; finishing without it\n",
                 report->failure().message());
  AudioTags withoutCover = job.tags;
  withoutCover.coverPath.clear();
  return runFFmpegWithCover(job.input, staging, withoutCover, console, interrupt, job.media);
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

// ffmpeg's first error line that names `input`: what it could not read of it.
std::string inputErrorOf(const FFmpegReport& report, const std::string& input) {
  for (const std::string& line : report.errors) {
    if (line.find(input) != std::string::npos) return line;
  }
  return "";
}

}  // namespace

std::string LostAudio::describe() const {
  if (shortOfWritten && finished) {
    return fmt::format("plays {} of the {} of audio captured ({} missing)", seconds(*finished),
                       seconds(written), seconds(written - *finished));
  }
  return "lacks audio that ffmpeg could not read: " + inputError;
}

std::optional<LostAudio> lostAudio(const WrittenAudio& written,
                                   const std::optional<AudioSeconds>& length,
                                   std::string inputError) {
  // Unmeasured segments only make `measured` less than what was captured: never a false alarm.
  const bool short_ = length && written.measured - *length > written.longest;
  if (!short_ && inputError.empty()) return std::nullopt;
  return LostAudio{.written = written.measured,
                   .finished = length,
                   .inputError = std::move(inputError),
                   .shortOfWritten = short_};
}

Result<FinishedFile> finishRecording(const FinishJob& job, WorkFiles& files, Console& console,
                                     std::stop_token interrupt) {
  auto staging = stagingFileFor(job.output, files);
  if (!staging) return std::unexpected(staging.error());
  auto report = runIntoStaging(job, staging->path(), console, interrupt);
  if (!report) return std::unexpected(report.error());  // the staging file goes with it
  if (!report->succeeded()) return fail(finishFailure(*report, staging->path()));
  FinishedFile finished{
      .length = report->outputLength,
      .lost = lostAudio(job.written, report->outputLength, inputErrorOf(*report, job.input)),
  };
  if (finished.lost && job.placement == Placement::kReplaceExisting) {
    // What it would replace may be whole.
    return fail("the finished file " + finished.lost->describe());
  }
  if (auto placed = moveIntoPlace(*staging, job.output, job.placement); !placed) {
    return std::unexpected(placed.error());
  }
  files.landed(job.output);
  return finished;
}

void reportKeptAudio(const std::string& path, Console& console) {
  console.printf("[!] The captured audio is kept in {}\n", path);
}

}  // namespace tarnwick
