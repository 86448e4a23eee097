// Who the program is: the names, version and addresses its version text, banner and help show.
// The version is the project's own, set once in CMakeLists.txt.
#pragma once

namespace tarnwick {

inline constexpr const char* kProgramName = "tarnwick";
inline constexpr const char* kDisplayName = "Tarnwick";
inline constexpr const char* kVersion = TARNWICK_VERSION;
inline constexpr const char* kWebsite = "https://github.com/tarnwick/tarnwick";
inline constexpr const char* kCopyright = "Copyright (c) 2026 The Tarnwick authors";
inline constexpr const char* kDeveloperPortalHost = "developer.x.com";
inline constexpr const char* kFFmpegDownloadPage = "https://ffmpeg.org/download.html";

}  // namespace tarnwick
