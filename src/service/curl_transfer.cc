/*
 * Sets up a libcurl easy handle from an HttpRequest and turns the ended transfer into a response
 * or an error. configureTransfer comes first, then the caller performs the transfer, then
 * finishTransfer reads the result. In between, libcurl calls back into appendBody for the body
 * and, for requests tied to one origin, into checkRedirectTarget. The callbacks can only abort, so
 * they leave the reason as a flag in the CurlTransfer, from which finishTransfer words the error.
 * The request and the CurlTransfer must stay in place throughout, as the handle holds pointers
 * into both.
 */
#include "service/curl_transfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "base/text.h"
#include "platform/trust_store.h"
#include "service/credential_policy.h"

namespace tarnwick {
namespace {

constexpr long kConnectTimeoutSec = 15;

// A body grown piece by piece takes up to twice its size, and three times while it moves: room
// for the length the answer announces (within the cap) is taken at once instead.
void reserveAnnouncedLength(CurlTransfer& transfer) {
  curl_off_t announced = -1;
  if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) !=
          CURLE_OK ||
      announced <= 0) {
    return;
  }
  const auto bytes = static_cast<std::uintmax_t>(announced);
  // A length over the cap reserves nothing, so an announcement alone cannot claim more memory than
  // the cap; appendBody refuses the excess when it arrives.
  if (bytes <= transfer.maxBodyBytes) transfer.response.body.reserve(bytes);
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
  auto& transfer = *static_cast<CurlTransfer*>(target);
  std::string& body = transfer.response.body;
  const std::size_t length = size * count;
  if (body.empty()) reserveAnnouncedLength(transfer);
  // Compares with the room left instead of adding, so the sum cannot overflow, and the min keeps
  // the subtraction from going below zero. With a cap of 100 and 90 bytes held, 10 more are taken
  // and 11 end the transfer.
  if (length > transfer.maxBodyBytes - std::min(body.size(), transfer.maxBodyBytes)) {
    transfer.bodyTooLarge = true;
    return 0;  // ends the transfer
  }
  body.append(data, length);
  return length;
}

// Runs before every request of a transfer, redirects included: credentials, and requests that
// must stay where they were sent, stay with their origin.
int checkRedirectTarget(void* target, char*, char*, int, int) {
  // The first request passes as well, since fixedOrigin was taken from its own address. An address
  // that libcurl cannot tell is refused.
  auto& transfer = *static_cast<CurlTransfer*>(target);
  char* url = nullptr;
  curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &url);
  if (url != nullptr && originOf(url) == transfer.fixedOrigin) return CURL_PREREQFUNC_OK;
  transfer.redirectRefused = true;
  return CURL_PREREQFUNC_ABORT;
}

// Gives the method as an error message shows it: "POST" becomes "Post", and an empty method stays
// empty.
std::string methodWord(const std::string& method) {
  std::string word = asciiLowerCase(method);
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
  return word;
}

}  // namespace

void initCurlOnce() {
  static std::once_flag once;
  // Threads that arrive together wait until the one global initialisation is done, so none goes on
  // to create a handle before it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void configureTransfer(CURL* h, const HttpRequest& request, CurlTransfer& transfer,
                       const TransferPolicy& policy) {
  curl_easy_reset(h);  // keeps the connection cache, drops the previous request's options
  transfer.handle = h;
  transfer.maxBodyBytes = request.maxBodyBytes;
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.errorText);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  const bool https = originOf(request.url).starts_with("https:");
  // A request that starts on https may not be redirected to http; one that starts on http may move
  // up to https.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its time limits, which would not work in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
  // Together with the next option this ends a transfer that stays below this rate for the whole
  // stall limit, while a slow but steady one goes on.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kStalledBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(policy.stallLimit.count()));
  // Without a timeout in the request there is no limit on the whole transfer, only those on
  // connecting and stalling.
  if (request.timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (request.http1Only) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (!policy.caBundle.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, policy.caBundle.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, platform::curlSystemRootOptions());
  }

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so `request` must outlive the transfer. The size is passed
    // separately so that a zero byte in the body does not cut it short.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // Other methods are sent like a POST, body included, with only the method word replaced.
    if (request.method != "POST") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }

  // Only the headers the caller set: curl's own Accept, form Content-Type and Expect go.
  transfer.headers.add("Accept:");
  transfer.headers.add("Expect:");
  if (request.header("Content-Type").empty()) transfer.headers.add("Content-Type:");
  const bool credentialsAllowed = mayCarryCredentials(request.url, policy.credentialHosts);
  // A credential in the body counts like one in a header: it ties the transfer to its origin even
  // if no credential header is sent.
  bool carriesCredentials = request.bodyIsCredential && !request.body.empty();
  for (const auto& [name, value] : request.headers) {
    if (isCredentialHeader(name)) {
      // The header is left out and the request still goes, without that credential.
      if (!credentialsAllowed) continue;
      carriesCredentials = true;
    }
    // libcurl reads "Name:" as an order to drop the header, and sends one with an empty value only
    // when it is written "Name;".
    transfer.headers.add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (carriesCredentials || request.sameOriginOnly) {
    transfer.carriesCredentials = carriesCredentials;
    transfer.fixedOrigin = originOf(request.url);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, checkRedirectTarget);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, transfer.headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
}

Error stoppedTransferError(const HttpRequest& request) {
  return Error(fmt::format("{} \"{}\": stopped", methodWord(request.method), request.url));
}

Result<HttpResponse> finishTransfer(CURL* h, CURLcode code, const HttpRequest& request,
                                    CurlTransfer& transfer) {
  // The header list belongs to `transfer` and is freed with it, while the handle lives on for
  // later requests, so the handle must let go of the list here.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  if (code != CURLE_OK) {
    std::string detail =
        transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(code);
    // The flags are asked first: after a callback aborts, libcurl knows only that it did, not why.
    if (transfer.bodyTooLarge) {
      detail = fmt::format("answer larger than {} bytes", transfer.maxBodyBytes);
    } else if (transfer.redirectRefused) {
      detail = transfer.carriesCredentials
                   ? "redirect to another host refused: the request carries credentials"
                   : "redirect to another host refused";
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && originOf(request.url).starts_with("https:")) {
      detail = "redirect from https to http refused";
    }
    return fail(fmt::format("{} \"{}\": {}", methodWord(request.method), request.url, detail));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  const char* contentType = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType) {
    transfer.response.contentType = contentType;
  }
  // Headers the answer lacks are left out of the result. Of several with the same name the first
  // is taken, and its value is cut at kAnswerHeaderMaxBytes.
  for (const std::string& name : request.answerHeaders) {
    curl_header* found = nullptr;
    // Request -1: the last answer, after any redirects.
    if (curl_easy_header(h, name.c_str(), 0, CURLH_HEADER, -1, &found) == CURLHE_OK && found) {
      const std::string_view value(found->value);
      transfer.response.headers.emplace_back(name, value.substr(0, kAnswerHeaderMaxBytes));
    }
  }
  // Leaves the transfer's response moved from, so this can be called only once per transfer.
  return std::move(transfer.response);
}

}  // namespace tarnwick
