#include "record/live_capture.h"

#include <fstream>
#include <vector>

#include "base/file_path.h"

namespace tarnwick {

Status LiveCapture::appendLive(std::string_view audio) {
  std::lock_guard guard(mu_);
  TempFile& target = heldLive_ ? *heldLive_ : segments_;
  if (auto appended = target.append(audio); !appended) return appended;
  ++totalWritten_;
  return {};
}

SpaceMetadata LiveCapture::applyLookup(std::string_view body) {
  std::lock_guard guard(mu_);
  applyGraphQLUpdate(body, lastResult_);
  return lastResult_.data.audioSpace.metadata;
}

void LiveCapture::holdLiveChunks(TempFile held, std::int64_t pendingTo) {
  std::lock_guard guard(mu_);
  heldLive_.emplace(std::move(held));
  earlyPendingTo_ = pendingTo;
}

void LiveCapture::setEarlyPendingFrom(std::int64_t sequence) {
  std::lock_guard guard(mu_);
  earlyPendingFrom_ = sequence;
}

Status LiveCapture::appendEarly(std::string_view audio, std::int64_t sequence) {
  std::lock_guard guard(mu_);
  earlyPendingFrom_ = sequence + 1;
  if (auto appended = segments_.append(audio); !appended) return appended;
  ++totalWritten_;
  return {};
}

Status LiveCapture::releaseHeldLive() {
  std::lock_guard guard(mu_);
  if (!heldLive_) return {};
  TempFile& held = *heldLive_;
  (void)held.close();
  std::ifstream in(filePath(held.path()), std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count == 0) break;
    if (auto appended = segments_.append({buffer.data(), count}); !appended) {
      held.keep();
      const std::string path = held.path();
      heldLive_.reset();
      return fail(Error::wrap("live segments kept in " + path + ": ", appended.error()));
    }
  }
  if (in.bad()) {
    held.keep();
    const std::string path = held.path();
    heldLive_.reset();
    return fail("live segments kept in " + path + ": read failed");
  }
  held.remove();
  heldLive_.reset();
  earlyPendingFrom_ = earlyPendingTo_;
  return {};
}

std::pair<std::int64_t, std::int64_t> LiveCapture::earlyPending() const {
  std::lock_guard guard(mu_);
  if (!heldLive_) return {0, 0};
  return {earlyPendingFrom_, earlyPendingTo_};
}

std::int64_t LiveCapture::totalWritten() const {
  std::lock_guard guard(mu_);
  return totalWritten_;
}

AudioSpace LiveCapture::space() const {
  std::lock_guard guard(mu_);
  return lastResult_.data.audioSpace;
}

}  // namespace tarnwick
