// One recording holds its output name from the moment the name is settled until the recording
// ends, through a lock file beside the output: two recordings started with the same name at once
// never share the file, nor its live chat file, sidecar, chat history or partial file.
#pragma once

#include <functional>
#include <string>

#include "base/console.h"
#include "base/error.h"
#include "naming/output_path.h"
#include "platform/file_lock.h"

namespace tarnwick::naming {

// The output name a recording holds; the lock file goes when this does.
class OutputLock {
 public:
  OutputLock(std::string path, platform::FileLock lock);
  OutputLock(OutputLock&&) noexcept = default;
  OutputLock& operator=(OutputLock&&) noexcept = default;
  ~OutputLock();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  platform::FileLock lock_;
};

// Takes the name `output` for this recording. When another running recording holds it, or a
// file has appeared there meanwhile, the recording takes a stamped name instead (base + "_" +
// stamp + extension; then "-2", "-3", ... after the stamp) that nothing is at and nobody holds,
// and a "[*] " line on `console` says so. Fails when no lock file can be made beside it.
Result<OutputLock> holdOutputName(const std::string& output,
                                  const std::function<bool(const std::string&)>& exists,
                                  const std::function<std::string()>& stamp, Console& console);

}  // namespace tarnwick::naming
