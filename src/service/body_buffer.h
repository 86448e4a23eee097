// An answer's body while it arrives. A body of unknown length grows in bounded pieces rather
// than by doubling one buffer (which for a 64 MB body would hold 192 MB while it moves), and a
// body whose length is announced gets its room once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The most a body of unknown length grows by at a time.
inline constexpr std::size_t kBodyGrowthStep = 1024 * 1024;

class BodyBuffer {
 public:
  // Takes room for `bytes` (the length the answer announces) at once.
  void expect(std::size_t bytes);
  void append(std::string_view data);
  std::size_t size() const { return size_; }
  // The whole body; each piece is freed as soon as it is copied.
  std::string take();

 private:
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

}  // namespace tarnwick
