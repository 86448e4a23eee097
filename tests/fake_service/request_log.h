// Every request the fake service received, in order, kept in memory and optionally appended to
// a JSON-lines file as it arrives.
#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fake_service/fake_service.h"

namespace fake {

// {"method":..,"target":..,"headers":[[name,value],..],"body":..,"at":<Unix seconds>} on one
// line.
std::string toJsonLine(const LoggedRequest& request);

class RequestLog {
 public:
  // An empty path keeps the log in memory only. Throws when the file cannot be opened.
  explicit RequestLog(const std::string& filePath);

  void add(LoggedRequest request);  // safe from several threads
  std::vector<LoggedRequest> all() const;
  std::vector<LoggedRequest> withPathPrefix(std::string_view prefix) const;

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedRequest> requests_;
  std::ofstream file_;
};

}  // namespace fake
