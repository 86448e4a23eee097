// The redirect a hostile service answers with: the same address under the name 127.0.0.1,
// which a client takes for another host.
#pragma once

#include <fmt/format.h>

#include <optional>

#include "fake_service/fake_service.h"
#include "fake_service/https_server.h"

namespace fake {

// A request that arrived under the name localhost answered with `status` (301, 302, 307, 308)
// and a Location of the same target on 127.0.0.1; nothing for a request under another name,
// so that the redirected request, were it sent, would be answered normally.
inline std::optional<HttpAnswer> redirectToAnotherHost(const LoggedRequest& request, int status) {
  const std::optional<std::string> host = request.header("Host");
  if (!host || !host->starts_with("localhost:")) return std::nullopt;
  return HttpAnswer{
      .status = status,
      .contentType = "text/plain",
      .headers = {{"Location", fmt::format("https://127.0.0.1{}{}", host->substr(host->find(':')),
                                           request.target)}}};
}

}  // namespace fake
