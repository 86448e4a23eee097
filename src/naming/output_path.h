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

struct OutputChoice {
  std::string path;
  // The first choice was taken and a time stamp was added; the caller tells the user.
  bool renamedForCollision = false;
};

// Settles the absolute output path of a recording. The default "output.m4a" is replaced by
// a name made from the first non-empty of title, creator name and screen name plus a time
// stamp, in `cwd`. If the chosen path is taken, base + "_" + a fresh stamp + extension is used
// instead, without testing it again.
OutputChoice settleOutputPath(const std::string& outputFile, const std::string& cwd,
                              const std::string& title, const std::string& creatorName,
                              const std::string& screenName,
                              const std::function<bool(const std::string&)>& exists,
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

// Whether a recording can be finished at `output`: its extension names a container that takes
// AAC (letter case aside), a file of its name can be created in its folder, and so can the
// longest name the program makes beside it (probe files are created and removed). The error is
// a sentence for the user.
Status checkOutputTarget(const std::string& output);

// The longest of the names the program may make from `output`, with the longest stamps and
// numbers it uses: finishing files, stamped partial and replay files, sidecars, chat files.
std::string longestNameBeside(const std::string& output);

// The text file of the live chat beside the recording.
std::string liveChatPath(const std::string& output);

// The chat history beside the recording: the output path less its last four characters plus
// ".txt" (so "talk.m4a" gives "talk.txt"). It never names the recording itself: an output ending
// in ".txt" gets "<base>_chat.txt" instead.
std::string chatHistoryPath(const std::string& output);

}  // namespace tarnwick::naming
