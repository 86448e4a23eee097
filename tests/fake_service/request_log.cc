/*
 * Keeps received requests in memory and, when a path was given, mirrors each one to a file as a
 * JSON line. add() holds one mutex for both writes, so the file and the vector agree on the order.
 * Readers get copies made under the same mutex, which stay valid while more requests arrive.
 */
#include "fake_service/request_log.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace fake {
namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  // With a repeated header the first value wins; headerCount() tells whether there were more.
  for (const auto& [key, value] : headers) {
    if (sameNameIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

int LoggedRequest::headerCount(std::string_view name) const {
  return static_cast<int>(std::ranges::count_if(
      headers, [&](const auto& header) { return sameNameIgnoringCase(header.first, name); }));
}

std::string toJsonLine(const LoggedRequest& request) {
  // Pairs in an array keep repeated names and their order, and a request without headers gives []
  // rather than null.
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  const nlohmann::ordered_json line = {{"method", request.method},
                                       {"target", request.target},
                                       {"headers", headers},
                                       {"body", request.body},
                                       {"at", request.receivedAt}};
  // Bytes that are not UTF-8 are replaced, since dump() would otherwise throw on them.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

RequestLog::RequestLog(const std::string& filePath) {
  if (filePath.empty()) return;
  file_.open(filePath, std::ios::binary | std::ios::app);
  if (!file_) throw std::runtime_error("fake service: cannot open the request log " + filePath);
}

void RequestLog::add(LoggedRequest request) {
  std::lock_guard lock(mutex_);
  // Written before the move below takes the request's contents, and flushed so that the line can
  // be read at once.
  if (file_.is_open()) file_ << toJsonLine(request) << '\n' << std::flush;
  requests_.push_back(std::move(request));
}

std::vector<LoggedRequest> RequestLog::all() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<LoggedRequest> RequestLog::withPathPrefix(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<LoggedRequest> found;
  for (const LoggedRequest& request : requests_) {
    if (std::string_view(request.target).starts_with(prefix)) found.push_back(request);
  }
  return found;
}

}  // namespace fake
