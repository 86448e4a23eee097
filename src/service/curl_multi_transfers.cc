/*
 * Runs many HTTP transfers at once on the caller's thread: nothing moves unless waitForFinished is
 * being called, as that is where libcurl's multi handle is driven. A started transfer owns an easy
 * handle and a Running record, paired in a map, until it finishes or a stop is requested; its
 * handle then goes to an idle list for the next start. Requests that cannot be started are kept as
 * failures and handed out by the next wait, so the caller hears of them in the same way as of
 * finished ones.
 */
#include "service/curl_multi_transfers.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>

#include "base/stop_wait.h"
#include "service/curl_transfer.h"

namespace tarnwick {
namespace {

// One transfer in flight: its request and the buffers libcurl writes into, kept at a fixed
// address until the transfer ends.
struct Running {
  std::size_t tag = 0;
  HttpRequest request;
  CurlTransfer transfer;
  bool pauseSeen = false;  // its pause was reported by waitForFinished
};

class CurlMultiTransfers final : public ConcurrentTransfers {
 public:
  CurlMultiTransfers(std::size_t maxConnections, TransferPolicy policy, std::stop_token stop)
      : policy_(std::move(policy)), stop_(std::move(stop)) {
    initCurlOnce();
    multi_ = curl_multi_init();
    // libcurl takes 0 as "no limit" for the total and per-host settings, so a maximum of 0 becomes
    // 1 here.
    const long connections = static_cast<long>(std::max<std::size_t>(1, maxConnections));
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, connections);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, connections);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, connections);
  }

  ~CurlMultiTransfers() override {
    // libcurl wants each easy handle taken out of the multi handle before it is cleaned up, and
    // the multi handle cleaned up last.
    for (auto& [handle, running] : running_) {
      curl_multi_remove_handle(multi_, handle);
      curl_easy_cleanup(handle);
    }
    for (CURL* handle : idle_) curl_easy_cleanup(handle);
    curl_multi_cleanup(multi_);
  }

  CurlMultiTransfers(const CurlMultiTransfers&) = delete;
  CurlMultiTransfers& operator=(const CurlMultiTransfers&) = delete;

  void start(std::size_t tag, HttpRequest request) override {
    if (auto safe = checkHeaderText(request); !safe) {
      failedToStart_.push_back({tag, std::unexpected(safe.error())});
      return;
    }
    CURL* handle = takeHandle();
    if (handle == nullptr) {
      failedToStart_.push_back({tag, fail("cannot start an HTTP transfer")});
      return;
    }
    // On the heap, because libcurl is given addresses inside the record, which must not change
    // when the record goes into the map. The request is moved in before configureTransfer for the
    // same reason: the POST body is read from where it lies then.
    auto running = std::make_unique<Running>();
    running->tag = tag;
    running->request = std::move(request);
    configureTransfer(handle, running->request, running->transfer, policy_);
    if (curl_multi_add_handle(multi_, handle) != CURLM_OK) {
      failedToStart_.push_back({tag, fail("cannot start an HTTP transfer")});
      // The handle still points into `running`, which ends with this return; configureTransfer
      // resets a handle before it is used again.
      idle_.push_back(handle);
      return;
    }
    running_.emplace(handle, std::move(running));
  }

  std::vector<FinishedTransfer> waitForFinished(std::chrono::milliseconds limit) override {
    std::vector<FinishedTransfer> finished = std::move(failedToStart_);
    failedToStart_.clear();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      // Looked at before any work in each round. Failures to start that were already gathered are
      // returned together with the stopped transfers.
      if (stop_.stop_requested()) {
        abandonRunning(finished);
        return finished;
      }
      int stillRunning = 0;
      curl_multi_perform(multi_, &stillRunning);
      collectFinished(finished);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // newlyPaused comes last because it marks the pauses it finds as seen: when a finished
      // transfer or the deadline already ends the wait, a pause stays unmarked and is reported by
      // the next call. A limit of 0 still gives the transfers one round of work before returning.
      if (!finished.empty() || left.count() <= 0 || newlyPaused()) return finished;
      // Woken by the transfers' sockets; a stop is seen at the next look (base/stop_wait.h).
      const auto slice = std::min<std::chrono::milliseconds>(left, kStopCheckInterval);
      // Waits out the slice even when no transfer is in flight, so a call with nothing to do
      // returns empty after `limit` instead of spinning.
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(slice.count()), nullptr);
    }
  }

  std::vector<TransferProgress> progress() const override {
    std::vector<TransferProgress> all;
    all.reserve(running_.size());
    for (const auto& [handle, running] : running_) {
      TransferProgress progress{.tag = running->tag, .received = running->transfer.body.size()};
      // libcurl reports -1 when the answer gave no length; `announced` then keeps its default in
      // the progress entry.
      curl_off_t announced = -1;
      if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
          announced >= 0) {
        progress.announced = static_cast<std::size_t>(announced);
      }
      all.push_back(progress);
    }
    return all;
  }

  void allow(std::size_t tag, std::size_t bytes) override {
    for (auto& [handle, running] : running_) {
      // The map is keyed by handle, so the tag is searched for; a tag that is no longer in flight
      // changes nothing.
      if (running->tag != tag) continue;
      CurlTransfer& transfer = running->transfer;
      transfer.allowance = bytes;
      // Resumes only when there is room for at least one more byte: with 1000 bytes held, an
      // allowance of 1000 leaves the transfer paused and 1001 resumes it.
      if (transfer.paused && bytes > transfer.body.size()) {
        // Both flags are cleared before the call to libcurl, which may run the write callback
        // before it returns; clearing them afterwards would wipe out a pause set during that call.
        transfer.paused = false;
        running->pauseSeen = false;
        curl_easy_pause(handle, CURLPAUSE_CONT);  // may take what waits at once, or pause again
      }
      return;
    }
  }

 private:
  // Whether a transfer paused at its allowance since the caller last heard of it.
  bool newlyPaused() {
    bool any = false;
    for (auto& [handle, running] : running_) {
      if (running->transfer.paused && !running->pauseSeen) {
        // No early return: every paused transfer is marked in one pass, so several pauses wake the
        // caller once.
        running->pauseSeen = true;
        any = true;
      }
    }
    return any;
  }

  // Ends every transfer in flight as a failed one: the work was asked to stop.
  void abandonRunning(std::vector<FinishedTransfer>& finished) {
    for (auto& [handle, running] : running_) {
      // The records are destroyed only by the clear below, after libcurl has let go of their
      // buffers and the error has been built from the request.
      curl_multi_remove_handle(multi_, handle);
      finished.push_back({running->tag, std::unexpected(stoppedTransferError(running->request))});
      idle_.push_back(handle);
    }
    running_.clear();
  }

  CURL* takeHandle() {
    if (idle_.empty()) return curl_easy_init();
    CURL* handle = idle_.back();
    idle_.pop_back();
    return handle;
  }

  void collectFinished(std::vector<FinishedTransfer>& finished) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* handle = message->easy_handle;
      // Copied out now, as the message is no longer valid once its handle is removed from the
      // multi handle.
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi_, handle);
      auto found = running_.find(handle);
      if (found == running_.end()) continue;
      Running& running = *found->second;
      // Must come before the erase: finishTransfer reads the request and moves the response out of
      // the record.
      finished.push_back(
          {running.tag, finishTransfer(handle, code, running.request, running.transfer)});
      running_.erase(found);
      idle_.push_back(handle);  // the connection stays in the multi handle's cache
    }
  }

  const TransferPolicy policy_;
  const std::stop_token stop_;
  CURLM* multi_ = nullptr;
  std::map<CURL*, std::unique_ptr<Running>> running_;
  std::vector<CURL*> idle_;
  std::vector<FinishedTransfer> failedToStart_;
};

}  // namespace

std::unique_ptr<ConcurrentTransfers> makeCurlMultiTransfers(std::size_t maxConnections,
                                                            const TransferPolicy& policy,
                                                            std::stop_token stop) {
  return std::make_unique<CurlMultiTransfers>(maxConnections, policy, std::move(stop));
}

}  // namespace tarnwick
