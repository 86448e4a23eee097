// Recording a live Space from its first chunk although the recording joined late. While the live
// phase goes on polling, the chunks before the first live one are fetched in the background and
// written first; the live chunks wait on disk meanwhile, so the recording stays in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/http_client.h"

namespace tarnwick {

struct LiveCapture;

class EarlyPartRecorder {
 public:
  using ClientFactory = std::function<std::unique_ptr<HttpClient>()>;

  EarlyPartRecorder(LiveCapture& capture, ClientFactory makeClient);
  ~EarlyPartRecorder();  // finishes first
  EarlyPartRecorder(const EarlyPartRecorder&) = delete;
  EarlyPartRecorder& operator=(const EarlyPartRecorder&) = delete;

  // Called with every live playlist the live phase reads, before it writes from it. The first
  // call fixes the boundary (the first live chunk) and starts the early part; later calls let a
  // waiting early part read the whole-Space playlist again. Returns the URIs the live phase may
  // write: those from the boundary on.
  std::vector<std::string> onLivePlaylist(const std::string& playlistURL,
                                          const std::vector<std::string>& uris);

  // The live phase is over: stop waiting for newer snapshots, write what can be written and put
  // the held live chunks after it. Returns once the early part is in the recording.
  void finish();

 private:
  enum class Phase { NotStarted, Running, Done };

  void start(const std::string& playlistURL, const std::vector<std::string>& uris);
  void run(std::string livePlaylistURL, std::int64_t boundary);
  // Waits for the next live poll; false once the live phase is over or the wait has run out.
  bool waitForNextPoll();
  void fallBack(const std::string& reason);
  void releaseHeldLiveChunks();

  LiveCapture& capture_;
  ClientFactory makeClient_;
  Phase phase_ = Phase::NotStarted;
  std::int64_t boundary_ = 0;

  std::mutex pollMutex_;  // guards the two below, apart from the capture's own lock
  std::condition_variable pollSignal_;
  std::uint64_t polls_ = 0;
  bool liveOver_ = false;

  std::thread worker_;
};

}  // namespace tarnwick
