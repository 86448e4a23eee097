// A stand-in HTTP client for unit tests: answers from a script and remembers every request.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "service/http_client.h"

namespace tarnwick::testing {

class ScriptedHttpClient final : public HttpClient {
 public:
  using Handler = std::function<Result<HttpResponse>(const HttpRequest&)>;

  // Answers requests whose address contains `addressPart` (first match wins, in order added).
  void on(std::string addressPart, Handler handler) {
    routes_.push_back({std::move(addressPart), std::move(handler)});
  }
  void on(std::string addressPart, long status, std::string body) {
    on(std::move(addressPart), [status, body](const HttpRequest&) -> Result<HttpResponse> {
      return HttpResponse{status, body};
    });
  }

  Result<HttpResponse> send(const HttpRequest& request) override {
    sent.push_back(request);
    for (const auto& [part, handler] : routes_) {
      if (request.url.find(part) != std::string::npos) return handler(request);
    }
    return fail("no scripted answer for " + request.url);
  }

  std::vector<HttpRequest> sent;

 private:
  struct Route {
    std::string addressPart;
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace tarnwick::testing
