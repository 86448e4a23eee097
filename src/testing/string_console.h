// A console for tests: it keeps everything printed, for the test to read.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "base/console.h"

namespace tarnwick::testing {

class StringConsole final : public Console {
 public:
  // Everything printed so far. Safe while other threads print.
  std::string text() const {
    std::lock_guard guard(mu_);
    return text_;
  }
  // Everything printed since the last take().
  std::string take() {
    std::lock_guard guard(mu_);
    return std::exchange(text_, {});
  }

 protected:
  void write(std::string_view text) override {
    std::lock_guard guard(mu_);
    text_ += text;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace tarnwick::testing
