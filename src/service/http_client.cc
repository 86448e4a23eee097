#include "service/http_client.h"

#include <algorithm>
#include <cctype>

#include "service/concurrent_transfers.h"

namespace tarnwick {
namespace {
bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}
}  // namespace

void HttpRequest::setHeader(std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

std::unique_ptr<ConcurrentTransfers> HttpClient::concurrentTransfers(std::size_t) {
  return oneAtATimeTransfers(*this);
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return {};
}

}  // namespace tarnwick
