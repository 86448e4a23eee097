#include "record/live_recorder.h"

namespace tarnwick {

Status downloadLive(HttpClient&, const std::string&, const std::string&) {
  return fail("live recording is not available yet");
}

}  // namespace tarnwick
