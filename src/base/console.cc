#include "base/console.h"

#include <cstdio>
#include <mutex>

namespace tarnwick::console {
namespace {
std::mutex& outputLock() {
  static std::mutex lock;
  return lock;
}

bool counterHoldsTheLine = false;  // guarded by outputLock()

void write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
}  // namespace

void print(std::string_view text) {
  std::lock_guard guard(outputLock());
  if (counterHoldsTheLine && !text.empty() && !text.starts_with('\n')) write("\n");
  if (!text.empty()) counterHoldsTheLine = false;
  write(text);
}

void counter(std::string_view text) {
  std::lock_guard guard(outputLock());
  std::string line = "\r";
  line += text;
  write(line);
  counterHoldsTheLine = true;
}

void line(std::string_view text) {
  std::string whole(text);
  whole += '\n';
  print(whole);
}

}  // namespace tarnwick::console
