/*
 * Holds the header handling of requests and answers, and the character checks for header text and
 * tokens. Header lookups return the first match.
 */
#include "service/http_client.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace tarnwick {
void HttpRequest::setHeader(std::string name, std::string value) {
  // Erasing comes first because the comparison needs the name, which the next line moves away.
  std::erase_if(headers, [&](const auto& h) { return equalsIgnoringAsciiCase(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

Status checkHeaderText(const HttpRequest& request) {
  // The length is given because a literal read as a C string would end at its NUL and drop that
  // byte from the set.
  constexpr std::string_view kLineBreakOrNul("\r\n\0", 3);
  for (const auto& [name, value] : request.headers) {
    if (name.find_first_of(kLineBreakOrNul) == std::string::npos &&
        value.find_first_of(kLineBreakOrNul) == std::string::npos) {
      continue;
    }
    // Names the header but not its value, which may be a secret.
    return fail(fmt::format("{} \"{}\": not sent: header \"{}\" holds a line break or NUL byte",
                            request.method, request.url, name));
  }
  return {};
}

// An empty token passes, as it has no character to refuse.
bool isPlainToken(std::string_view token) {
  return std::ranges::all_of(token, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~+/=").find(c) != std::string_view::npos;
  });
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringAsciiCase(key, name)) return value;
  }
  return {};
}

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringAsciiCase(key, name)) return value;
  }
  return {};
}

}  // namespace tarnwick
