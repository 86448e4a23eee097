// Where a recording and the files beside it are written.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick::naming {

// A path split at its extension: the text from the last "." to the end, provided no "/" or
// "\" follows that dot (else the extension is empty). base + extension == the path.
struct PathParts {
  std::string base;
  std::string extension;
};
PathParts splitExtension(std::string_view path);

// Lexical cleaning: separators merged, "." elements dropped, ".." resolved against the element
// before it; "" becomes ".". Does not look at the file system.
std::string cleanPath(std::string_view path);

// `outputFile` cleaned when absolute, else joined to `cwd` and cleaned.
std::string makeAbsolute(std::string_view outputFile, std::string_view cwd);

// Local time as yyyyMMdd-HHmmss, e.g. 20250131-235959.
std::string timeStamp(std::chrono::system_clock::time_point t);
// timeStamp of now.
std::string nowStamp();

// True when anything (file, directory, link, ...) is at `path`.
bool entryExists(const std::string& path);

// The output option's default, which stands for a name made from the Space's title.
inline constexpr std::string_view kDefaultOutputFile = "output.m4a";

// The file name (no folder) of a recording the user named none: the slug of `source` (see
// sanitizeFilename) + `suffix` + ".m4a", e.g. "my-talk_20250131-235959.m4a" for the suffix
// "_20250131-235959". The slug is shortened on a character boundary so that the longest name
// made beside the recording (longestNameBeside), even after a collision stamp
// (kLongestCollisionStamp), fits the file system's name limit: a long title in a script whose
// transliteration is long (Chinese, Japanese, Arabic, emoji) never stops a recording.
std::string defaultRecordingName(std::string_view source, std::string_view suffix);

// The longest text a collision adds to an output name as its stamp: a time stamp and, when
// several recordings race for one name, a number (see holdOutputName).
inline constexpr std::string_view kLongestCollisionStamp = "20250131-235959-100";

// The absolute output path a recording asks for: `outputFile` made absolute against `cwd`, or,
// for the default "output.m4a", defaultRecordingName of the first non-empty of title, creator
// name and screen name with "_" + a time stamp, in `cwd`. Whether it is taken is not looked at.
std::string wantedOutputPath(const std::string& outputFile, const std::string& cwd,
                             const std::string& title, const std::string& creatorName,
                             const std::string& screenName,
                             const std::function<std::string()>& stamp);

// base + "_" + stamp + extension.
std::string stampedPath(const std::string& path, std::string_view stamp);

// `path`, or base + "_" + a fresh stamp + extension when something exists at `path` (not
// tested again): the collision rule of the output path, for every file made beside it.
std::string withStampIfTaken(const std::string& path,
                             const std::function<bool(const std::string&)>& exists,
                             const std::function<std::string()>& stamp);

// The file that receives what a live recording captured before an interrupt.
std::string partialOutputPath(const std::string& output);

// The file that receives a replay that cannot replace the live recording (it has gaps).
std::string replayBesideOutputPath(const std::string& output);

// Extensions of containers that take AAC audio by stream copy.
inline constexpr std::string_view kAudioExtensions[] = {".m4a", ".mp4", ".m4b",
                                                        ".mov", ".mkv", ".mka"};

// Those of them that take video as well (a Space with video is recorded whole in them; the
// others get its audio alone).
inline constexpr std::string_view kVideoExtensions[] = {".mp4", ".mov", ".mkv"};
bool containerTakesVideo(const std::string& output);

// Whether a recording can be finished at `output`: its extension names a container that takes
// AAC (letter case aside), a file of its name can be created in its folder, and so can the
// longest name the program makes beside it (probe files are created and removed). The error is
// a sentence for the user.
Status checkOutputTarget(const std::string& output);

// The longest of the names the program may make from `output`, with the longest stamps and
// numbers it uses: finishing files, stamped partial and replay files, sidecars, chat files, the
// lock file.
std::string longestNameBeside(const std::string& output);

// The lock file a running recording holds beside its output: output + ".tarn-lock".
std::string outputLockPath(const std::string& output);

// The text file of the live chat beside the recording.
std::string liveChatPath(const std::string& output);

// The chat history beside the recording: the output path less its last four characters plus
// ".txt" (so "talk.m4a" gives "talk.txt"). It never names the recording itself: an output ending
// in ".txt" gets "<base>_chat.txt" instead.
std::string chatHistoryPath(const std::string& output);

}  // namespace tarnwick::naming
