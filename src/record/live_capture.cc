/*
 * Appends recorded audio to a segment file and keeps the tallies and the latest lookup record
 * beside it, all under one mutex. Live segments go straight to the segment file unless a held file
 * exists; then they wait there while early segments take the segment file. Releasing copies the
 * held bytes to its end and moves their tally over, so the early appends must be done by then. The
 * mutex is not recursive: no method that locks it may call another that does.
 */
#include "record/live_capture.h"

#include <fstream>
#include <vector>

#include "base/file_path.h"

namespace tarnwick {
namespace {

// Appends the file at `path` to `target`, and has closed it again when it returns: Windows
// refuses to remove a file that is still open.
Status appendWholeFile(const std::string& path, TempFile& target) {
  std::ifstream in(filePath(path), std::ios::binary);
  if (!in.is_open()) return fail("cannot open " + path + " for reading");
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and sets the fail bit, yet gcount() still gives its bytes:
    // a file of 1,500,000 bytes comes as 1,048,576 and then 451,424.
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count == 0) break;
    if (auto appended = target.append({buffer.data(), count}); !appended) return appended;
  }
  // End of file sets the fail bit too, so only bad() tells a read error from a normal end.
  if (in.bad()) return fail("read failed");
  return {};
}

}  // namespace

Status LiveCapture::appendLive(const Segment& segment) {
  std::lock_guard guard(mu_);
  TempFile& target = heldLive_ ? *heldLive_ : segments_;
  if (auto appended = target.append(segment.audio); !appended) return appended;
  (heldLive_ ? heldWritten_ : written_).add(segment.length);
  // Counts held segments at once, so releaseHeldLive() must not add them again: with two early and
  // two held segments this is 4 while written_ covers 2.
  ++totalWritten_;
  return {};
}

SpaceMetadata LiveCapture::applyLookup(std::string_view body) {
  std::lock_guard guard(mu_);
  applyGraphQLUpdate(body, lastResult_);
  return lastResult_.data.audioSpace.metadata;
}

std::vector<GraphQLError> LiveCapture::lookupErrors() const {
  std::lock_guard guard(mu_);
  return lastResult_.errors;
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

Status LiveCapture::appendEarly(const Segment& segment, std::int64_t sequence) {
  std::lock_guard guard(mu_);
  earlyPendingFrom_ = sequence + 1;
  if (auto appended = segments_.append(segment.audio); !appended) return appended;
  written_.add(segment.length);
  ++totalWritten_;
  return {};
}

Status LiveCapture::releaseHeldLive() {
  std::lock_guard guard(mu_);
  if (!heldLive_) return {};
  TempFile& held = *heldLive_;
  // Stays where it is, named, when it cannot all be put after the segment file.
  const auto keepHeld = [&](const Error& error) -> Status {
    held.keep();
    // `held` refers into heldLive_, so the path is copied out before reset() destroys the object.
    const std::string path = held.path();
    heldLive_.reset();
    return fail(Error::wrap("live segments kept in " + path + ": ", error));
  };
  // A close that fails may have lost the held file's last write.
  if (auto closed = held.close(); !closed) return keepHeld(closed.error());
  if (auto copied = appendWholeFile(held.path(), segments_); !copied) {
    return keepHeld(copied.error());
  }
  held.remove();
  heldLive_.reset();
  written_.add(heldWritten_);
  heldWritten_ = {};
  earlyPendingFrom_ = earlyPendingTo_;
  return {};
}

// With a held file, pendingTo 2 and early segment 0 appended, this gives {1, 2}; without a held
// file the stored bounds are ignored.
std::pair<std::int64_t, std::int64_t> LiveCapture::earlyPending() const {
  std::lock_guard guard(mu_);
  if (!heldLive_) return {0, 0};
  return {earlyPendingFrom_, earlyPendingTo_};
}

std::int64_t LiveCapture::totalWritten() const {
  std::lock_guard guard(mu_);
  return totalWritten_;
}

void LiveCapture::noteLiveMissing(std::int64_t count) {
  std::lock_guard guard(mu_);
  liveMissing_ += count;
}

std::int64_t LiveCapture::liveMissing() const {
  std::lock_guard guard(mu_);
  return liveMissing_;
}

WrittenAudio LiveCapture::writtenAudio() const {
  std::lock_guard guard(mu_);
  return written_;
}

AudioSpace LiveCapture::space() const {
  std::lock_guard guard(mu_);
  return lastResult_.data.audioSpace;
}

}  // namespace tarnwick
