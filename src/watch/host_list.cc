/*
 * Merges the given names with those of the users file into one checked list, and tells from the
 * file's write time and size when to read it again. read() stores the stamp that reloadIfChanged()
 * later compares with.
 */
#include "watch/host_list.h"

#include "base/file_path.h"
#include "platform/small_file.h"
#include "watch/screen_names.h"

namespace tarnwick::watch {

namespace fs = std::filesystem;

HostList::HostList(std::vector<std::string> given, std::string usersFile)
    : given_(std::move(given)), usersFile_(std::move(usersFile)) {}

std::optional<HostList::Stamp> HostList::stampOfFile() const {
  std::error_code error;
  const fs::path path = filePath(usersFile_);
  Stamp stamp{.written = fs::last_write_time(path, error)};
  if (error) return std::nullopt;
  stamp.size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return stamp;
}

Result<std::vector<std::string>> HostList::read() {
  std::vector<std::string> names = given_;
  if (!usersFile_.empty()) {
    // Stamped before reading, so that an edit made during the read differs from the stamp and is
    // picked up next time. The stamp also stays when the read fails, so an unusable file is
    // reported once and not again until it changes.
    readStamp_ = stampOfFile();
    auto text = platform::readSmallRegularFile(usersFile_, kUsersFileMaxBytes);
    if (!text) {
      return fail(
          Error::wrap("Cannot read the users file " + usersFile_ + ": ", text.error().error));
    }
    auto fromFile = screenNamesOfFile(*text);
    if (!fromFile) {
      return fail(
          Error::wrap("The users file " + usersFile_ + " is not usable: ", fromFile.error()));
    }
    names.insert(names.end(), fromFile->begin(), fromFile->end());
  }
  auto distinct = distinctScreenNames(names);
  if (!distinct) return distinct;
  if (distinct->empty()) return fail("No users to watch in " + usersFile_);
  return distinct;
}

std::optional<Result<std::vector<std::string>>> HostList::reloadIfChanged() {
  // A file that vanishes counts as a change too: having no stamp differs from the stored one,
  // read() fails once, and the file's return is a change again.
  if (usersFile_.empty() || stampOfFile() == readStamp_) return std::nullopt;
  return read();
}

}  // namespace tarnwick::watch
