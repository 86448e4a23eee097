// The hosts to watch: the names given on the command line and those of the users file, which is
// read again whenever it changes, so that adding a host never needs a restart.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnwick::watch {

class HostList {
 public:
  // `given`: the names of the command line; `usersFile`: "" for none.
  HostList(std::vector<std::string> given, std::string usersFile);

  // Every name, checked and each once; an error says why there are none to watch.
  Result<std::vector<std::string>> read();
  // The names again when the users file changed since the last read, else nothing.
  std::optional<Result<std::vector<std::string>>> reloadIfChanged();

 private:
  struct Stamp {
    std::filesystem::file_time_type written{};
    std::uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> stampOfFile() const;

  std::vector<std::string> given_;
  std::string usersFile_;
  std::optional<Stamp> readStamp_;
};

}  // namespace tarnwick::watch
