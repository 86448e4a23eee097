// The process-wide settings: written by the command-line parser (and, for the
// service hosts, from the environment) before any command runs; read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct Settings {
  // Command-line options.
  std::string cookieFile;
  std::string spaceURL;
  std::string outputFile = "output.m4a";
  bool useOAuth = false;
  std::string clientID;
  std::int64_t replayWaitSec = 900;
  bool withChat = false;
  bool fromStart = false;
  std::string listQuery;
  bool listLive = false;

  // Settings of the build, overridable from the environment (TARNWICK_*).
  std::string webHost = "x.com";
  std::string apiHost = "api.x.com";
  std::string chatAccessHost = "proxsee.pscp.tv";
  // The service's public web-client token, kept here alone so that it can be replaced from the
  // environment without a rebuild.
  std::string guestBearerToken =
      "AAAAAAAAAAAAAAAAAAAAANRILgAAAAAAnNwIzUejRCOuH5E6I8xnZz4puTs%"
      "3D1Zv7ttfk8LF81IUq16cHjhLTvJu4FA33AGWWjCpTnA";
  // PEM file of trusted CAs (CURL_CA_BUNDLE, else SSL_CERT_FILE); empty: the system store.
  std::string caBundle;
  // Pause of the live phase and of the replay wait, in seconds.
  double pollIntervalSec = 5.0;
  // How many replay segments are fetched at once (1: one after the other).
  int segmentConcurrency = 16;
  // The live chat ends after this many seconds without a chat message (tests shorten it).
  double liveChatQuietSec = 30.0;
  // A transfer that moves less than kStalledBytesPerSecond for this many seconds has stalled
  // and ends as a failed fetch, to be tried again.
  int stallLimitSec = 60;
};

inline constexpr int kMaxSegmentConcurrency = 64;
inline constexpr int kMaxStallLimitSec = 3600;
// Slower than this, a transfer is a trickle that cannot carry live audio: it counts as stalled.
inline constexpr long kStalledBytesPerSecond = 1024;

// The one process-wide record. Tests may replace fields before exercising code.
Settings& mutableSettings();
inline const Settings& settings() { return mutableSettings(); }

// Fills the build settings from TARNWICK_WEB_HOST, TARNWICK_API_HOST,
// TARNWICK_CHAT_ACCESS_HOST, TARNWICK_GUEST_BEARER_TOKEN, CURL_CA_BUNDLE / SSL_CERT_FILE,
// TARNWICK_POLL_INTERVAL, TARNWICK_SEGMENT_CONCURRENCY (1 to kMaxSegmentConcurrency) and
// TARNWICK_STALL_LIMIT (1 to kMaxStallLimitSec). A value out of range keeps the default.
void loadEnvironmentSettings(Settings& s);

// `text` as a whole number from `least` to `most` (no sign, spaces or fraction), else nothing.
std::optional<int> parseWholeNumber(std::string_view text, int least, int most);

// Values shown by the version text and the banner.
inline constexpr const char* kProgramName = "tarnwick";
inline constexpr const char* kDisplayName = "Tarnwick";
inline constexpr const char* kVersion = "1.0.5";
inline constexpr const char* kWebsite = "https://github.com/tarnwick/tarnwick";
inline constexpr const char* kCopyright = "Copyright (c) 2026 The Tarnwick authors";
inline constexpr const char* kDeveloperPortalHost = "developer.x.com";
inline constexpr const char* kFFmpegDownloadPage = "https://ffmpeg.org/download.html";

}  // namespace tarnwick
