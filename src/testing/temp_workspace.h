// A fresh directory for one test, made the working directory and the user's data directory
// (XDG_DATA_HOME), and removed afterwards with the old values restored.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace tarnwick::testing {

class TempWorkspace {
 public:
  TempWorkspace() {
    std::random_device random;
    dir = std::filesystem::temp_directory_path() /
          ("tarnwick-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir / "work");
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir / "work");
    if (const char* old = std::getenv("XDG_DATA_HOME")) previousData_ = old;
    useDataHome(dir / "data");
  }
  ~TempWorkspace() {
    std::filesystem::current_path(previousDir_);
    setDataHome(previousData_ ? previousData_->c_str() : nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  TempWorkspace(const TempWorkspace&) = delete;
  TempWorkspace& operator=(const TempWorkspace&) = delete;

  // Points the user's data directory elsewhere, as if another user ran the program.
  void useDataHome(const std::filesystem::path& dataHome) {
    setDataHome(dataHome.string().c_str());
  }

  std::filesystem::path dir;

 private:
  // nullptr removes the variable.
  static void setDataHome(const char* value) {
#ifdef _WIN32
    ::_putenv_s("XDG_DATA_HOME", value != nullptr ? value : "");
#else
    if (value != nullptr) {
      ::setenv("XDG_DATA_HOME", value, 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
#endif
  }

  std::filesystem::path previousDir_;
  std::optional<std::string> previousData_;
};

}  // namespace tarnwick::testing
