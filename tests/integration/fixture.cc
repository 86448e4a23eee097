#include "integration/fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "service/credentials.h"

namespace tarnwick::integration {

// The shell runs the command, so quoting is up to the caller. Standard error and the exit status
// are not captured, and a pipe that cannot be opened gives an empty string.
std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

nlohmann::json probe(const std::filesystem::path& file) {
  const std::string out = commandOutput(
      "ffprobe -v error -print_format json -show_format "
      "-show_streams '" +
      file.string() + "'");
  // With exceptions off, output that is not JSON gives a discarded value, for which is_object() is
  // false. Callers test that before they look up a field.
  return nlohmann::json::parse(out, nullptr, false);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> filesLike(const std::filesystem::path& dir, const std::string& prefix,
                                   const std::string& suffix) {
  // Directory order is unspecified and subdirectories are not searched, so callers should not rely
  // on the order of the names.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) names.push_back(name);
  }
  return names;
}

ServiceTest::ServiceTest(fake::Options options) : service(std::move(options)) {
  // This comes before the host and CA assignments, so the environment cannot point a test away
  // from the fake service.
  loadEnvironmentSettings(settings);  // any local overrides
  settings.endpoints.webHost = service.host();
  settings.endpoints.apiHost = service.host();
  settings.endpoints.chatAccessHost = service.host();
  settings.caBundle = service.caFile();
  // The name of a parameterised test holds a slash, which makes this a nested path;
  // create_directories below makes both levels.
  workDir = std::filesystem::temp_directory_path() /
            ("tarnwick-it-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(workDir);
  std::filesystem::create_directories(workDir);
  previousDir_ = std::filesystem::current_path();
  std::filesystem::current_path(workDir);
  const char* path = std::getenv("PATH");
  previousPath_ = path != nullptr ? path : "";
}

ServiceTest::~ServiceTest() {
  ::setenv("PATH", previousPath_.c_str(), 1);
  // The process leaves the directory before it is removed. The error code keeps a failed removal
  // from throwing out of the destructor.
  std::filesystem::current_path(previousDir_);
  std::error_code ignored;
  std::filesystem::remove_all(workDir, ignored);
  if (!binDir_.empty()) std::filesystem::remove_all(binDir_, ignored);
}

std::unique_ptr<RecordingSession> ServiceTest::newSession(CookieTable cookies) {
  return std::make_unique<RecordingSession>(settings.recordingOptions(), settings.endpoints,
                                            Credentials::fromCookies(std::move(cookies), console),
                                            curlClientFactory(settings.transferPolicy()),
                                            workDir.string(), console);
}

std::unique_ptr<HttpClient> ServiceTest::newClient() const {
  return makeHttpClient(settings.transferPolicy());
}

void ServiceTest::useFFmpegScript(const std::string& body) {
  // The script lives beside the working directory, not in it, so emptyWorkDir() and the listings
  // of recorded files do not touch it.
  binDir_ = workDir.string() + "-bin";
  std::filesystem::create_directories(binDir_);
  const auto script = binDir_ / "ffmpeg";
  // The run is logged before the lines are counted, so the first run sees 1. For "-i a.ts -i c.jpg
  // out.m4a" the loop ends with input=a.ts, cover=c.jpg and last=out.m4a; with a single "-i",
  // cover stays empty.
  std::ofstream(script)
      << "#!/bin/sh\n"
         "printf '%s\\n' \"$@\" > ffmpeg_args.txt\n"
         "echo run >> ffmpeg_runs.txt\n"
         "runs=$(wc -l < ffmpeg_runs.txt)\n"
         // The first "-i" names the captured audio, the second the cover.
         "input=; cover=; next=\n"
         "for arg; do\n"
         "  case $next in input) input=$arg;; cover) cover=$arg;; esac; next=\n"
         "  [ \"$arg\" = -i ] && { [ -z \"$input\" ] && next=input || next=cover; }\n"
         "  last=$arg\n"
         "done\n"
      << body;
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ::setenv("PATH", (binDir_.string() + ":" + previousPath_).c_str(), 1);
}

void ServiceTest::useCopyingFFmpeg(int failFromRun, bool failWithCover) {
  // With 0 the first test fails and the script goes on to copy; with 2 the first run copies and
  // later runs exit with 1. Both failure checks come before dd, so a failing run writes no output.
  useFFmpegScript("[ " + std::to_string(failFromRun) + " -gt 0 ] && [ \"$runs\" -ge " +
                  std::to_string(failFromRun) + " ] && exit 1\n" +
                  (failWithCover
                       ? "[ -n \"$cover\" ] && { echo \"$cover: Invalid data found when processing "
                         "input\" >&2; exit 1; }\n"
                       : "") +
                  // dd, not cp: at a file size limit, cp's last look for more fails
                  "dd if=\"$input\" of=\"$last\" bs=64k status=none\n");
}

void ServiceTest::emptyWorkDir() const {
  // This also deletes ffmpeg_runs.txt, so the next case counts its runs from 1 again.
  for (const auto& entry : std::filesystem::directory_iterator(workDir)) {
    std::filesystem::remove_all(entry.path());
  }
}

// Each run overwrites the file, so these are the arguments of the latest run, or none if ffmpeg
// has not run here.
std::vector<std::string> ServiceTest::copyingFFmpegArguments() const {
  std::vector<std::string> args;
  std::ifstream in(workDir / "ffmpeg_args.txt");
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

}  // namespace tarnwick::integration
