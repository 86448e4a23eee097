/*
 * Turns a recording's outcome into one line of JSON and back, and keeps that line in a file of its
 * own. Writing goes from toJsonLine to a newly created file; reading takes the file's text, up to
 * a size limit, through recordingOutcomeOf, which checks names, types and ranges before it accepts
 * a value. Both directions share one table of result names, so a new result needs an entry there.
 */
#include "watch/recording_outcome.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/file_path.h"
#include "base/json_record.h"
#include "base/json_writer.h"
#include "base/outside_text.h"
#include "base/utf8.h"
#include "platform/files.h"
#include "platform/small_file.h"

namespace tarnwick::watch {
namespace {

// Longer than any Space: a year.
constexpr double kAudioSecondsMax = 366.0 * 24 * 3600;

constexpr std::pair<RecordingResult, std::string_view> kResultNames[] = {
    {RecordingResult::kFinished, "finished"},
    {RecordingResult::kPartial, "partial"},
    {RecordingResult::kFailed, "failed"},
};

// A value without an entry in the table is written as "failed", so the line stays readable.
std::string_view nameOf(RecordingResult result) {
  for (const auto& [value, name] : kResultNames) {
    if (value == result) return name;
  }
  return "failed";
}

}  // namespace

std::string toJsonLine(const RecordingOutcome& outcome) {
  JsonWriter json;
  json.beginObject();
  json.key("result");
  json.string(nameOf(outcome.result));
  json.key("output");
  json.string(outcome.output);
  json.key("sidecar");
  json.string(outcome.sidecar);
  json.key("missing");
  json.integer(outcome.missing);
  if (outcome.audioSeconds) {
    json.key("audioSeconds");
    // One decimal is kept: 3512.44 becomes 3512.4. A negative length, which the reader would
    // refuse, is written as 0.0, and so is NaN, because std::max returns its first argument when
    // the comparison is false.
    json.rawNumber(fmt::format("{:.1f}", std::max(0.0, *outcome.audioSeconds)));
  }
  json.key("cause");
  json.string(outcome.cause.size() > kOutcomeCauseMaxBytes
                  ? utf8::prefix(outcome.cause, kOutcomeCauseMaxBytes)
                  : outcome.cause);
  json.endObject();
  return json.text();
}

Result<RecordingOutcome> recordingOutcomeOf(std::string_view text) {
  return decodeJsonRecord<RecordingOutcome>(
      text, "a recording outcome",
      [](JsonRecordReader& reader, const nlohmann::json& root, RecordingOutcome& outcome) {
        std::string result;
        // Fields may be absent, but one of the wrong type ends the decoding.
        if (!reader.text(root, "result", result) || !reader.text(root, "output", outcome.output) ||
            !reader.text(root, "sidecar", outcome.sidecar) ||
            !reader.int64(root, "missing", outcome.missing) ||
            !reader.text(root, "cause", outcome.cause)) {
          return false;
        }
        const auto* known = std::ranges::find(
            kResultNames, result, &std::pair<RecordingResult, std::string_view>::second);
        // An absent result ends here too: its text is still empty and matches no name.
        if (known == std::end(kResultNames)) {
          return reader.refuse("no known result: \"" + escapeControlCharacters(result) + "\"");
        }
        if (outcome.missing < 0) return reader.refuse("a negative count of missing segments");
        if (const auto* seconds = JsonRecordReader::member(root, "audioSeconds")) {
          if (!seconds->is_number()) return reader.mismatch(*seconds, "audioSeconds", "number");
          const double length = seconds->get<double>();
          // Written as a negated range so that NaN, which fails both comparisons, is refused as
          // well.
          if (!(length >= 0 && length < kAudioSecondsMax)) {
            return reader.refuse("an audio length out of range");
          }
          outcome.audioSeconds = length;
        }
        outcome.result = known->first;
        return true;
      },
      {.nullIsEmpty = false});
}

Status writeRecordingOutcome(const std::string& path, const RecordingOutcome& outcome) {
  std::unique_ptr<std::FILE, platform::FileCloser> file(platform::openNewFile(path));
  if (!file) return fail("create " + path + ": " + std::strerror(errno));
  const std::string line = toJsonLine(outcome) + "\n";
  const bool written = std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
  // Saved at once, since fclose may overwrite errno.
  const int writeError = errno;
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after a
  // complete fwrite. The close comes first in the condition, so it happens even when the write
  // failed; release() keeps the pointer from closing the file twice.
  if (std::fclose(file.release()) != 0 || !written) {
    const int code = written ? errno : writeError;
    removeFileQuietly(path);  // half a line would only mislead the watch
    return fail("write " + path + ": " + std::strerror(code));
  }
  return {};
}

Result<RecordingOutcome> readRecordingOutcome(const std::string& path) {
  auto text = platform::readSmallRegularFile(filePath(path), kOutcomeFileMaxBytes);
  if (!text) return fail(text.error().error);
  auto outcome = recordingOutcomeOf(*text);
  // The decoder sees only the text, so the path is added here.
  if (!outcome) return fail(Error::wrap(path + " holds no recording outcome: ", outcome.error()));
  return outcome;
}

}  // namespace tarnwick::watch
