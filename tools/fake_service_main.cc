// tarnwick-fake-service: the fake X service as a program, for the demo, the end-to-end tests
// and the benchmarks. It serves the scenario's Spaces over HTTPS on loopback, prints one READY
// line, and runs until SIGINT/SIGTERM or until its standard input reaches end of file. A line
// "connections" on standard input makes it print "CONNECTIONS <accepted so far>".
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "fake_service/fake_service.h"
#include "fake_service/scenario.h"

namespace {

constexpr char kUsage[] =
    "usage: tarnwick-fake-service --scenario FILE.json [--log FILE.jsonl]\n"
    "Serves until SIGINT/SIGTERM or end of standard input (run it with stdin held open,\n"
    "e.g. from a pipe or coproc; /dev/null ends it at once).\n";

std::atomic<bool> stopRequested{false};
std::atomic<bool> connectionsAsked{false};

extern "C" void onStopSignal(int) { stopRequested = true; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  // First thing, so that a stop request during the start-up still ends the program cleanly.
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);

  std::string scenarioPath, logPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--scenario" || arg == "--log") && i + 1 < argc) {
      (arg == "--scenario" ? scenarioPath : logPath) = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (scenarioPath.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  try {
    fake::Scenario scenario = fake::parseScenario(readFile(scenarioPath));
    if (!logPath.empty()) scenario.options.requestLogPath = logPath;
    fake::FakeService service(scenario.options);
    for (fake::SpaceScript& space : scenario.spaces) service.addSpace(std::move(space));

    // Blocks in a read that cannot be interrupted portably; it touches nothing but the flags,
    // and the process ends without waiting for it.
    std::thread([] {
      char line[256];
      while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::string_view(line) == "connections\n") connectionsAsked = true;
      }
      stopRequested = true;
    }).detach();

    std::printf("READY host=%s ca=%s\n", service.host().c_str(), service.caFile().c_str());
    std::fflush(stdout);
    while (!stopRequested) {
      if (connectionsAsked.exchange(false)) {
        std::printf("CONNECTIONS %zu\n", service.connectionsAccepted());
        std::fflush(stdout);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarnwick-fake-service: %s\n", error.what());
    return 1;
  }
  return 0;
}
