/*
 * Builds ffmpeg's argument list, runs it, and gathers what it prints into an FFmpegReport. While
 * the process runs, progress lines become the output's length, and error lines are both kept in
 * the report and shown on the console. The exit status is filled in only after the run, so
 * succeeded() and failure() describe a run only once the report has been returned. said() and
 * failure() search the kept error lines, which lets a caller tell one cause from another.
 */
#include "record/ffmpeg_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/outside_text.h"
#include "base/text.h"
#include "naming/output_path.h"

namespace tarnwick {
namespace {

// A report keeps ffmpeg's first error lines, which name what it could not open, and always its
// last one, the reason it gave up.
constexpr std::size_t kErrorLinesKept = 32;
// ffmpeg ends every failure with this line, which says nothing of the cause.
constexpr std::string_view kConversionFailed = "Conversion failed!";
constexpr std::string_view kFinishingNotice =
    "[*] Finishing the recording; press Ctrl+C again to stop at once";

// A signal takes precedence over the code. The cast makes a negative code a large unsigned number,
// so -1 reads "exit status 0xffffffff"; codes below 65536 stay decimal.
std::string exitText(const platform::ExitStatus& exit) {
  if (exit.signal != 0) return fmt::format("signal: {}", exit.signal);
  const auto code = static_cast<unsigned>(exit.code);
  return code >= 65536 ? fmt::format("exit status 0x{:x}", code)
                       : fmt::format("exit status {}", code);
}

// Shows a run's error lines on the console as they come: escaped, cut short, not too many.
class ErrorLinesShown {
 public:
  explicit ErrorLinesShown(Console& console) : console_(console) {}

  void show(std::string_view line) {
    if (shown_ == kFFmpegLinesShown) {
      ++hidden_;
      return;
    }
    ++shown_;
    console_.printf("[!] ffmpeg: {}\n", shortenedForTerminal(line, kFFmpegLineShownBytes));
  }

  // Call once after the run: of 11 error lines, 8 were shown and this adds "3 more error lines".
  void end() {
    if (hidden_ > 0) {
      console_.printf("[!] ffmpeg: {} more error line{}\n", hidden_, hidden_ == 1 ? "" : "s");
    }
  }

 private:
  Console& console_;
  std::size_t shown_ = 0;
  std::size_t hidden_ = 0;
};

}  // namespace

AudioTags AudioTags::of(const SpaceMetadata& space) {
  const CreatorLegacy& creator = space.creatorResults.result.legacy;
  return {.title = space.title, .artist = creator.screenName, .composer = creator.name};
}

// Order matters here: the capture is input 0 and the cover input 1, which the -map options rely
// on, and the output comes last, after the options that apply to it.
std::vector<std::string> ffmpegArguments(const std::string& input, const std::string& output,
                                         const AudioTags& tags, CapturedMedia media) {
  // The staging file already exists when ffmpeg starts, so -y is needed for it to be overwritten
  // without a question.
  std::vector<std::string> args = {"-hide_banner", "-nostats", "-loglevel", "error", "-progress",
                                   "pipe:1",       "-y",       "-i",        input};
  const bool video = media == CapturedMedia::kVideo && naming::containerTakesVideo(output);
  const bool cover = !tags.coverPath.empty() &&
                     (!video || asciiLowerCase(naming::splitExtension(output).extension) == ".mp4");
  if (cover) args.insert(args.end(), {"-i", tags.coverPath});
  args.insert(args.end(), {"-c", "copy"});
  // An explicit -map turns off ffmpeg's own choice of streams, so each wanted stream is named. The
  // captured video is the output's video stream 0, which makes the cover v:1.
  if (video) {
    args.insert(args.end(), {"-map", "0:v:0", "-map", "0:a"});
    if (cover) args.insert(args.end(), {"-map", "1", "-disposition:v:1", "attached_pic"});
  } else if (media == CapturedMedia::kVideo) {
    // With the captured video left out, the cover is the only video stream of the output, hence
    // v:0.
    args.insert(args.end(), {"-map", "0:a"});
    if (cover) args.insert(args.end(), {"-map", "1", "-disposition:v:0", "attached_pic"});
  } else if (cover) {
    args.insert(args.end(), {"-map", "0", "-map", "1", "-disposition:v:0", "attached_pic"});
  }
  if (!tags.title.empty()) args.insert(args.end(), {"-metadata", "title=" + tags.title});
  if (!tags.artist.empty()) args.insert(args.end(), {"-metadata", "artist=" + tags.artist});
  if (!tags.composer.empty()) args.insert(args.end(), {"-metadata", "composer=" + tags.composer});
  args.push_back(output);
  return args;
}

// A plain, case-sensitive substring search over the kept lines only.
bool FFmpegReport::said(std::string_view text) const {
  return std::ranges::any_of(
      errors, [text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Searches from the newest line back, passing over the closing line that names no cause; without a
// telling line the exit text stands alone.
Error FFmpegReport::failure() const {
  for (auto line = errors.rbegin(); line != errors.rend(); ++line) {
    if (trim(*line) != kConversionFailed) return Error(exitText(exit) + " (" + *line + ")");
  }
  return Error(exitText(exit));
}

// The time is only provisional until "progress=end" arrives: a run that breaks off leaves
// outputLength empty, and so does one that ended without ever giving a usable time.
void FFmpegReport::takeProgressLine(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view key = trim(line.substr(0, equals));
  const std::string_view value = trim(line.substr(equals + 1));
  if (key == "out_time_us") {
    std::int64_t microseconds = 0;
    const auto [end, error] =
        std::from_chars(value.data(), value.data() + value.size(), microseconds);
    // "N/A" before the first packet, negative before the output's start.
    if (error == std::errc() && end == value.data() + value.size() && microseconds >= 0) {
      lastOutputTime = AudioSeconds(static_cast<double>(microseconds) / 1e6);
    }
  } else if (key == "progress" && value == "end") {
    outputLength = lastOutputTime;
  }
}

// Once the list is full its last slot is overwritten each time, so the first 31 lines and the
// newest one remain.
void FFmpegReport::takeErrorLine(std::string_view line) {
  if (errors.size() < kErrorLinesKept) {
    errors.emplace_back(line);
  } else {
    errors.back() = line;
  }
}

Result<FFmpegReport> runFFmpegWithCover(const std::string& input, const std::string& output,
                                        const AudioTags& tags, Console& console,
                                        std::stop_token interrupt, CapturedMedia media) {
  FFmpegReport report;
  ErrorLinesShown shown(console);
  bool interruptSaid = interrupt.stop_requested();  // a stop before the run is the caller's
  // The callbacks write to the locals above by reference, which works because runProcess returns
  // only when the run is over. A process group of its own keeps the terminal's Ctrl+C from
  // reaching ffmpeg directly.
  const platform::ProcessOptions options{
      .outputLine = [&](std::string_view line) { report.takeProgressLine(line); },
      .errorLine =
          [&](std::string_view line) {
            // Blank lines are dropped first, so they use up neither the kept lines nor the shown
            // ones.
            if (trim(line).empty()) return;
            report.takeErrorLine(line);
            shown.show(line);
          },
      .whileWaiting =
          [&] {
            // Polled during the run; the flag limits the notice to one.
            if (interruptSaid || !interrupt.stop_requested()) return;
            interruptSaid = true;
            console.line(kFinishingNotice);
          },
      .ownProcessGroup = true,
  };
  auto exit = platform::runProcess("ffmpeg", ffmpegArguments(input, output, tags, media), options);
  shown.end();
  // An error here means ffmpeg could not be run; a run that failed still returns a report, with
  // its exit status.
  if (!exit) return std::unexpected(exit.error());
  report.exit = *exit;
  return report;
}

}  // namespace tarnwick
