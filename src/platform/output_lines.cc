/*
 * Joins chunks of any size into lines: an unfinished line stays in pending_ until a later take()
 * or end() completes it. The handler's view points into pending_, so it holds only during the
 * call.
 */
#include "platform/output_lines.h"

#include <algorithm>

#include "platform/process.h"

namespace tarnwick::platform {

OutputLines::OutputLines(std::function<void(std::string_view line)> handler)
    : handler_(std::move(handler)) {}

void OutputLines::take(std::string_view bytes) {
  if (!handler_) return;
  while (!bytes.empty()) {
    // Never zero, since a full pending_ is sent at once below; so each pass consumes input.
    const std::size_t room = kChildLineMaxBytes - pending_.size();
    const std::size_t lineEnd = bytes.substr(0, room).find('\n');
    if (lineEnd == std::string_view::npos) {
      const std::size_t taken = std::min(room, bytes.size());
      pending_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (pending_.size() == kChildLineMaxBytes) end();
      continue;
    }
    pending_.append(bytes.substr(0, lineEnd));
    bytes.remove_prefix(lineEnd + 1);
    // Checked on pending_, as the '\r' may have come in an earlier chunk than its '\n'.
    if (pending_.ends_with('\r')) pending_.pop_back();
    handler_(pending_);
    pending_.clear();
  }
}

void OutputLines::end() {
  if (!handler_ || pending_.empty()) return;
  handler_(pending_);
  pending_.clear();
}

}  // namespace tarnwick::platform
