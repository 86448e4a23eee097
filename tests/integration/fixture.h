// Shared setup of the integration tests: a fake service on loopback, settings pointed at it, a
// fresh working directory, and helpers to look at what was recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/settings.h"
#include "fake_service/fake_service.h"
#include "record/recording_session.h"
#include "service/http_client.h"
#include "testing/string_console.h"

namespace tarnwick::integration {

// Runs a command and returns its standard output (the test's own helper, not the program's).
std::string commandOutput(const std::string& command);

// ffprobe's JSON view of a media file (format and streams).
nlohmann::json probe(const std::filesystem::path& file);

std::string readFile(const std::filesystem::path& file);

// Names in `dir` that match a glob-like prefix/suffix pair, e.g. ("tarn-", ".ts").
std::vector<std::string> filesLike(const std::filesystem::path& dir, const std::string& prefix,
                                   const std::string& suffix);

class ServiceTest : public ::testing::Test {
 protected:
  explicit ServiceTest(fake::Options options = {});
  ~ServiceTest() override;

  // A recording session made from `settings` in the working directory, with `cookies` (none: a
  // guest), printing on `console`.
  std::unique_ptr<RecordingSession> newSession(CookieTable cookies = {});
  // A client that trusts the fake service, as the program's own would.
  std::unique_ptr<HttpClient> newClient() const;

  // Everything printed on `console` while `action` ran: the sessions and commands of these tests
  // print there.
  template <typename Fn>
  std::string captureOutput(Fn&& action) {
    (void)console.take();
    action();
    return console.take();
  }

  // Puts a stand-in "ffmpeg" first on PATH that copies its input file to its output file and
  // records its arguments, one per line, in ffmpeg_args.txt in the working directory. From its
  // `failFromRun`-th run on (counting from 1; 0: never) it fails with exit status 1 instead; with
  // `failWithCover` it fails whenever it is given a cover picture.
  void useCopyingFFmpeg(int failFromRun = 0, bool failWithCover = false);
  // Puts a stand-in "ffmpeg" first on PATH that runs the shell `body`, with $input (the captured
  // audio), $cover ("" for none), $last (the output) and $runs (this run's number, from 1) set,
  // and its arguments recorded as useCopyingFFmpeg does. It runs in the working directory.
  void useFFmpegScript(const std::string& body);
  std::vector<std::string> copyingFFmpegArguments() const;
  // Removes what a case left in the working directory, so that a table's next case starts clean.
  void emptyWorkDir() const;

  fake::FakeService service;
  testing::StringConsole console;
  std::filesystem::path workDir;
  // The settings of a run against the fake service: its hosts and CA, the program's defaults
  // otherwise (and what the environment says, as for the program). Tests change them freely.
  Settings settings;

 private:
  std::filesystem::path previousDir_;
  std::string previousPath_;
  std::filesystem::path binDir_;
};

}  // namespace tarnwick::integration
