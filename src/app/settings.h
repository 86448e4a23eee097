// The options of one run: written by the command-line parser (and, for the service and the
// transfers, from the environment) before a command runs. The command reads them once and hands
// down what each part needs; nothing below the commands reads them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "naming/output_path.h"
#include "record/recording_session.h"
#include "service/endpoints.h"
#include "service/graphql_catalogue.h"
#include "service/http_client.h"

namespace tarnwick {

struct Settings {
  // Command-line options.
  std::string cookieFile;
  std::string spaceURL;
  std::string outputFile = std::string(naming::kDefaultOutputFile);
  bool useOAuth = false;
  std::string clientID;
  std::int64_t replayWaitSec = kDefaultReplayWaitSec;
  bool withChat = false;
  bool fromStart = false;
  // Where the record command writes how it ended, for the watch that started it; "" for nowhere.
  std::string outcomeFile;
  std::string listQuery;
  bool listLive = false;
  // The watch command's options (it shares cookieFile, withChat and replayWaitSec).
  std::vector<std::string> watchUsers;
  std::string watchUsersFile;
  std::string watchFolder = ".";
  std::int64_t watchIntervalSec = 30;
  bool watchJson = false;
  std::string watchNameTemplate;  // --name-template; "" for the default name
  std::string watchStatusFolder;  // --status: report on the watch of this folder instead
  // Also say which service query ids are in use and where each came from.
  bool verbose = false;

  // Settings of the build, which the environment may override (TARNWICK_*, CURL_CA_BUNDLE,
  // SSL_CERT_FILE).
  ServiceEndpoints endpoints;
  // PEM file of trusted CAs; "" for the system store.
  std::string caBundle;
  // Pause of the live phase and of the replay wait, in seconds.
  double pollIntervalSec = 5.0;
  // How many replay segments are fetched at once (1: one after the other).
  int segmentConcurrency = 16;
  // A transfer that moves less than kStalledBytesPerSecond for this many seconds has stalled.
  int stallLimitSec = 60;
  // Divides every wait of the watch that it chooses itself (the poll interval, the spacing of
  // calls, back-offs), so that tests and benchmarks can cover a day in minutes; 1 for users.
  double watchSpeedup = 1;
  // Query ids the user set (TARNWICK_QUERY_ID_<Operation>), checked, by operation name.
  std::map<std::string, std::string, std::less<>> queryIds;
  // Where learned GraphQL queries are kept between runs; empty: nowhere. The program's entry
  // points it into the user's cache folder; tests leave it empty or point it at their own.
  std::filesystem::path graphQLCacheFile;
  // Environment values that were not taken, one "[!] " line each, said by the commands that use
  // them.
  std::vector<std::string> environmentWarnings;

  // What every transfer of the run shares.
  TransferPolicy transferPolicy() const;
  // The options of a recording.
  RecordingOptions recordingOptions() const;
  // What the catalogue of the service's GraphQL queries starts from.
  CatalogueSettings graphQLCatalogueSettings() const;
};

inline constexpr int kMaxSegmentConcurrency = 64;
inline constexpr int kMaxStallLimitSec = 3600;
inline constexpr double kMaxWatchSpeedup = 10000;

// The value of an environment variable, or nothing when it is unset or empty.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// The process's own environment.
std::optional<std::string> processEnvironment(const char* name);

// Fills the settings of the build from TARNWICK_WEB_HOST, TARNWICK_API_HOST,
// TARNWICK_CHAT_ACCESS_HOST, TARNWICK_STATIC_HOST, TARNWICK_GUEST_BEARER_TOKEN,
// TARNWICK_QUERY_ID_<Operation> (a query id), CURL_CA_BUNDLE / SSL_CERT_FILE,
// TARNWICK_POLL_INTERVAL (plain decimal seconds, 0.05 to 3600), TARNWICK_SEGMENT_CONCURRENCY
// (1 to kMaxSegmentConcurrency), TARNWICK_STALL_LIMIT (1 to kMaxStallLimitSec) and
// TARNWICK_WATCH_SPEEDUP (plain decimal, 1 to kMaxWatchSpeedup). A value that
// is not taken keeps the default and adds a warning naming the variable.
void loadEnvironmentSettings(Settings& s, const EnvironmentLookup& lookup = processEnvironment);

// `text` as a whole number from `least` to `most` (digits only: no sign, spaces or fraction),
// else nothing.
std::optional<int> parseWholeNumber(std::string_view text, int least, int most);
// `text` as a plain decimal number ("12", "0.25"; no sign, exponent, hexadecimal or spaces)
// from `least` to `most`, else nothing.
std::optional<double> parseDecimal(std::string_view text, double least, double most);

}  // namespace tarnwick
