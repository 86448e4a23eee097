/*
 * Collects a body in pieces and joins them in take(), which leaves the buffer empty for reuse.
 */
#include "service/body_buffer.h"

#include <algorithm>

namespace tarnwick {

void BodyBuffer::expect(std::size_t bytes) {
  if (!pieces_.empty() || bytes == 0) return;
  pieces_.emplace_back().reserve(bytes);
}

void BodyBuffer::append(std::string_view data) {
  if (data.empty()) return;
  // A last piece of 120 bytes does not take 1 MiB more: 1048696 exceeds the step, so a new piece
  // starts.
  const bool fits = !pieces_.empty() && pieces_.back().size() + data.size() <=
                                            std::max(pieces_.back().capacity(), kBodyGrowthStep);
  if (!fits) pieces_.emplace_back();
  pieces_.back().append(data);
  size_ += data.size();
}

std::string BodyBuffer::take() {
  std::string body;
  if (pieces_.size() == 1) {
    body = std::move(pieces_.front());
  } else if (!pieces_.empty()) {
    body.reserve(size_);
    for (std::string& piece : pieces_) {
      body += piece;
      // Swapping frees the memory now; clear() would usually keep the capacity.
      std::string().swap(piece);
    }
  }
  pieces_.clear();
  size_ = 0;
  return body;
}

}  // namespace tarnwick
