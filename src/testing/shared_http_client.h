// Non-owning views of one scripted client, for code that makes its own clients: every request
// they send reaches the same script.
#pragma once

#include "service/http_client.h"

namespace tarnwick::testing {

class SharedHttpClient final : public HttpClient {
 public:
  explicit SharedHttpClient(HttpClient& target) : target_(target) {}
  Result<HttpResponse> send(const HttpRequest& request) override { return target_.send(request); }

 private:
  HttpClient& target_;
};

}  // namespace tarnwick::testing
