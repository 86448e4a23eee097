#include "base/console.h"

#include <cstdio>
#include <mutex>

namespace tarnwick::console {
namespace {
std::mutex& outputLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

void print(std::string_view text) {
  std::lock_guard guard(outputLock());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void line(std::string_view text) {
  std::string whole(text);
  whole += '\n';
  print(whole);
}

}  // namespace tarnwick::console
