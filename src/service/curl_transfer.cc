#include "service/curl_transfer.h"

#include <fmt/format.h>

#include <cctype>
#include <mutex>

#include "base/settings.h"

namespace tarnwick {
namespace {

constexpr long kConnectTimeoutSec = 15;
constexpr long kStallTimeSec = 60;  // no data for this long ends a transfer

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

std::string methodWord(const std::string& method) {
  std::string word = method;
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

}  // namespace

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void configureTransfer(CURL* h, const HttpRequest& request, CurlTransfer& transfer) {
  curl_easy_reset(h);  // keeps the connection cache, drops the previous request's options
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.errorText);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallTimeSec);
  if (request.timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (request.http1Only) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  const std::string& caBundle = settings().caBundle;
  if (!caBundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caBundle.c_str());

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }

  // Only the headers the caller set: curl's own Accept, form Content-Type and Expect go.
  transfer.headers.add("Accept:");
  transfer.headers.add("Expect:");
  if (request.header("Content-Type").empty()) transfer.headers.add("Content-Type:");
  for (const auto& [name, value] : request.headers) {
    transfer.headers.add(value.empty() ? name + ";" : name + ": " + value);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, transfer.headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer.response.body);
}

Result<HttpResponse> finishTransfer(CURL* h, CURLcode code, const HttpRequest& request,
                                    CurlTransfer& transfer) {
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  if (code != CURLE_OK) {
    const std::string detail =
        transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(code);
    return fail(fmt::format("{} \"{}\": {}", methodWord(request.method), request.url, detail));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  const char* contentType = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType) {
    transfer.response.contentType = contentType;
  }
  return std::move(transfer.response);
}

}  // namespace tarnwick
