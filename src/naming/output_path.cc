/*
 * Works out where a recording and its companion files go, and checks beforehand that the folder
 * accepts their names. wantedOutputPath turns the settings into an absolute path, by way of
 * defaultRecordingName when the user chose no name. The functions that derive companion names are
 * pure text and build on splitExtension; longestNameBeside combines them to find the worst case.
 * Both defaultRecordingName and checkOutputTarget rely on that worst case, so a new kind of
 * companion file must be added to its candidates as well.
 */
#include "naming/output_path.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/file_path.h"
#include "base/text.h"
#include "base/utf8.h"
#include "naming/companion_file.h"
#include "naming/path_syntax.h"
#include "naming/slug.h"
#include "platform/files.h"

namespace tarnwick::naming {
namespace {

using path_syntax::isSeparator;
using path_syntax::separator;

std::string withSeparators(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (isSeparator(c)) c = separator();
  }
  return result;
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  joined += separator();
  joined += name;
  return cleanPath(joined);
}

}  // namespace

// Scans from the end and stops at the first dot or separator. Both slashes count on every
// platform, so "a.b/c" has no extension, while ".m4a" is all extension with an empty base.
PathParts splitExtension(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') return {std::string(path.substr(0, i - 1)), std::string(path.substr(i - 1))};
  }
  return {std::string(path), ""};
}

std::string cleanPath(std::string_view path) {
  const std::size_t volumeLength = path_syntax::volumeLength(path);
  const std::string_view volume = path.substr(0, volumeLength);
  const std::string_view rest = path.substr(volumeLength);
  if (rest.empty()) {
    // A bare UNC volume stays as it is; anything else gets "." ("" -> ".", "C:" -> "C:.").
    if (volumeLength > 1 && isSeparator(path[0]) && isSeparator(path[1])) {
      return withSeparators(path);
    }
    return std::string(path) + ".";
  }

  const bool rooted = isSeparator(rest.front());
  // Acts as a stack on which ".." removes the element before it. The relative path
  // "a/./b/../../../c" empties the stack, keeps the third ".." and ends as "../c"; the rooted
  // "/a/../../c" drops the extra ".." and ends as "/c".
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  // The bound is inclusive, so a trailing separator gives one last empty element, which is
  // dropped. The loop ends once end reaches the size and start moves one past it.
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view element = rest.substr(start, end - start);
    if (element.empty() || element == ".") {
      // nothing to keep
    } else if (element != "..") {
      elements.push_back(element);
    } else if (!elements.empty() && elements.back() != "..") {
      elements.pop_back();
    } else if (!rooted) {
      elements.push_back(element);  // ".." above the start of a relative path stays
    }
    start = end + 1;
  }

  std::string cleaned = withSeparators(volume);
  if (rooted) cleaned += separator();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) cleaned += separator();
    cleaned += elements[i];
  }
  // A relative path whose elements all cancel out, such as "a/..", becomes "." rather than an
  // empty string.
  if (!rooted && elements.empty()) cleaned += '.';
  return cleaned;
}

std::string makeAbsolute(std::string_view outputFile, std::string_view cwd) {
  if (path_syntax::isAbsolute(outputFile)) return cleanPath(outputFile);
  // Rooted but without a volume (Windows "\rec\out.m4a"): on the working directory's volume.
  if (!outputFile.empty() && isSeparator(outputFile.front())) {
    // With the working directory "D:\work", "\rec\out.m4a" becomes "D:\rec\out.m4a": only the
    // volume is taken from cwd, not its folders.
    return cleanPath(std::string(cwd.substr(0, path_syntax::volumeLength(cwd))) +
                     std::string(outputFile));
  }
  return joinPath(cwd, outputFile);
}

// Stamps have whole seconds, so two calls within one second can return the same text;
// holdOutputName adds "-2", "-3" and so on for that case.
std::string timeStamp(std::chrono::system_clock::time_point t) {
  return fmt::format("{:%Y%m%d-%H%M%S}", fmt::localtime(std::chrono::system_clock::to_time_t(t)));
}

std::string nowStamp() { return timeStamp(std::chrono::system_clock::now()); }

bool entryExists(const std::string& path) {
  std::error_code error;
  // symlink_status examines the link itself, so a link whose target is gone still counts as an
  // entry. Passing the error_code keeps a failed lookup from throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(filePath(path), error));
}

std::string defaultRecordingName(std::string_view source, std::string_view suffix) {
  const std::string slug = sanitizeFilename(source);
  const auto named = [suffix](std::string_view base) {
    return std::string(base) + std::string(suffix) + ".m4a";
  };
  // Tests the worst case rather than the name itself: the collision stamp goes on first, then the
  // longest companion name is built from the result. With a suffix like "_20250131-235959" this
  // adds 90 characters to the base.
  const auto fits = [&named](std::string_view base) {
    const std::string longest = longestNameBeside(stampedPath(named(base), kLongestCollisionStamp));
    return path_syntax::nameLength(longest) <= path_syntax::kMaxNameLength;
  };
  // base is a view into slug, which must outlive it. Each round gives up at least one byte, and
  // the loop stops at one byte even if the name still does not fit.
  std::string_view base = slug;
  while (base.size() > 1 && !fits(base)) base = utf8::prefix(base, base.size() - 1);
  // A cut inside a run of separators leaves them dangling.
  while (base.size() > 1 && (base.back() == '-' || base.back() == '_')) base.remove_suffix(1);
  return named(base);
}

std::string wantedOutputPath(const std::string& outputFile, const std::string& cwd,
                             const std::string& title, const std::string& creatorName,
                             const std::string& screenName,
                             const std::function<std::string()>& stamp) {
  // The comparison is on the exact text, so "./output.m4a" counts as a name the user chose.
  if (outputFile == kDefaultOutputFile) {
    const std::string& nameSource =
        !title.empty() ? title : (!creatorName.empty() ? creatorName : screenName);
    // When title, creator name and screen name are all empty, the default is used literally, as
    // output.m4a in cwd, and stamp is not called.
    if (!nameSource.empty()) {
      return joinPath(cwd, defaultRecordingName(nameSource, "_" + stamp()));
    }
  }
  return makeAbsolute(outputFile, cwd);
}

std::string stampedPath(const std::string& path, std::string_view stamp) {
  const PathParts parts = splitExtension(path);
  return parts.base + "_" + std::string(stamp) + parts.extension;
}

std::string withStampIfTaken(const std::string& path,
                             const std::function<bool(const std::string&)>& exists,
                             const std::function<std::string()>& stamp) {
  // stamp is called only on a collision.
  return exists(path) ? stampedPath(path, stamp()) : path;
}

// Every extension in kAudioExtensions is four characters long, so for those outputs cutting four
// characters removes exactly the extension.
std::string chatHistoryPath(const std::string& output) {
  // Too short to lose four characters: keep it whole.
  std::string path =
      output.size() < 4 ? output + ".txt" : output.substr(0, output.size() - 4) + ".txt";
  // Equality means that output ends in ".txt" and so has at least four characters, which keeps the
  // subtraction from wrapping. "talk.txt" gives "talk_chat.txt".
  if (path == output) path = output.substr(0, output.size() - 4) + "_chat.txt";
  return path;
}

std::string partialOutputPath(const std::string& output) {
  const PathParts parts = splitExtension(output);
  return parts.base + "_partial" + parts.extension;
}

std::string replayBesideOutputPath(const std::string& output) {
  const PathParts parts = splitExtension(output);
  return parts.base + "_replay" + parts.extension;
}

namespace {

// Whether a file of `name`'s length can be made in the folder of `output`: a file of that name is
// made and removed, or, when something is at `output` already, a probe name of that length
// beside it. The error is the system's reason.
std::expected<void, std::string> probeName(const std::string& output, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path target = filePath(output);
  std::string probe = pathText(filePath(name).filename());
  // The real name is probed only when it is the output's own and nothing is there. Otherwise up to
  // 12 leading bytes are overwritten with as many bytes of the marker, which keeps the length
  // under test the same: "talk.m4a" becomes ".tarn-pr".
  if (name != output || entryExists(output)) {
    const std::size_t marked = std::min<std::size_t>(probe.size(), 12);
    probe.replace(0, marked, std::string_view(".tarn-probe-").substr(0, marked));
  }
  const std::string path = pathText(target.parent_path() / filePath(probe));
  std::FILE* file = platform::openNewFile(path);
  if (file == nullptr) {
    // errno is saved at once, since later calls may overwrite it.
    const int why = errno;
    // Taken meanwhile by a name of the same length: the folder takes such names.
    if (why == EEXIST) return {};
    return std::unexpected(std::generic_category().message(why));
  }
  // The file is closed before removal because Windows generally refuses to delete an open file.
  std::fclose(file);
  removeFileQuietly(path);
  return {};
}

}  // namespace

bool containerTakesVideo(const std::string& output) {
  const std::string lower = asciiLowerCase(splitExtension(output).extension);
  return std::find(std::begin(kVideoExtensions), std::end(kVideoExtensions), lower) !=
         std::end(kVideoExtensions);
}

// The checks run from cheap to specific: the extension needs no disk access, then the output's own
// name is probed, then the longest companion name. As the second probe runs only after the first
// has passed, its failure can be reported as a matter of name length.
Status checkOutputTarget(const std::string& output) {
  const std::string extension = splitExtension(output).extension;
  const std::string lower = asciiLowerCase(extension);
  if (std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), lower) ==
      std::end(kAudioExtensions)) {
    return fail(fmt::format(
        "Output file must end in .m4a, .mp4, .m4b, .mov, .mkv or .mka (the audio is copied, "
        "not re-encoded): {}",
        output));
  }
  if (auto creatable = probeName(output, output); !creatable) {
    return fail(fmt::format("Cannot create the output file {}: {}", output, creatable.error()));
  }
  // A name the folder takes for the audio may still be too long for a file made from it later
  // (the partial file's finishing file, a stamped sidecar): found out then, the recording would
  // be stuck in its segment file.
  const std::string longest = longestNameBeside(output);
  if (auto creatable = probeName(output, longest); !creatable) {
    return fail(fmt::format(
        "Output file name too long: files made beside it (such as {}) would have {}-byte names, "
        "and the folder does not take them: {}",
        longest, pathText(filePath(longest).filename()).size(), creatable.error()));
  }
  return {};
}

// Compares only the last path component, since the folder is the same for all candidates. For
// talk.m4a the result is talk_partial_20250131-235959.tarn-finishing-9999999999.m4a, 58 characters
// against the output's 8.
std::string longestNameBeside(const std::string& output) {
  // The longest stamp and temporary number the program puts into a name.
  constexpr std::string_view kStamp = "20250131-235959";
  const auto finishing = [](const std::string& path) {
    const PathParts parts = splitExtension(path);
    return parts.base + ".tarn-finishing-9999999999" + parts.extension;
  };
  const auto sidecar = [&](const std::string& path) { return stampedSidecarPath(path, kStamp); };
  // Partial and replay files can themselves be stamped on a collision, and then have finishing
  // files and sidecars of their own, so the additions pile up.
  const std::string partial = stampedPath(partialOutputPath(output), kStamp);
  const std::string replay = stampedPath(replayBesideOutputPath(output), kStamp);
  const std::string candidates[] = {
      finishing(output),      finishing(partial),
      finishing(replay),      sidecar(output),
      sidecar(partial),       sidecar(replay),
      liveChatPath(output),   stampedPath(chatHistoryPath(output), kStamp),
      outputLockPath(output),
  };
  const auto nameLength = [](const std::string& path) {
    return path_syntax::nameLength(pathText(filePath(path).filename()));
  };
  return *std::ranges::max_element(candidates, {}, nameLength);
}

std::string outputLockPath(const std::string& output) { return output + ".tarn-lock"; }

// The extension is replaced rather than kept: talk.m4a gives talk_live_chat.txt.
std::string liveChatPath(const std::string& output) {
  return splitExtension(output).base + "_live_chat.txt";
}

}  // namespace tarnwick::naming
