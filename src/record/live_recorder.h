// Recording a Space while it is live, then replacing the recording with the full replay.
#pragma once

#include <string>

#include "base/error.h"
#include "service/http_client.h"

namespace tarnwick {

Status downloadLive(HttpClient& client, const std::string& spaceID, const std::string& output);

}  // namespace tarnwick
